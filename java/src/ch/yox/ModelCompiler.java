package ch.yox;

import ch.yox.swig.yox_javaJNI;

/**
 * Compiles INTERLIS models into a model basket with the library's model compiler
 * (qarv.jar, named by YOX_QARV_JAR or found in an absolute directory of PATH), e.g.
 * <pre>
 *   try (Basket model = ModelCompiler.compile("--modeldir", dir, "Model.ili")) {
 *       file.setModel(model);
 *   }
 * </pre>
 */
public final class ModelCompiler {
    private ModelCompiler() {}

    /** Whether the arguments can be handed to the library on this JVM. */
    public static boolean available() {
        return NativeArgv.available();
    }

    /**
     * Runs the compiler with the arguments (model files and options) and returns the model
     * basket; throws when the compilation failed (the reasons went to the error handler).
     */
    public static Basket compile(String... args) {
        long h;
        try (NativeArgv argv = new NativeArgv(args)) {
            h = yox_javaJNI.yox_compileIli(argv.argc(), argv.argv());
        } finally {
            Yox.dropDeliveredErrors();
        }
        if (h == 0) throw new YoxException("the models could not be compiled");
        return Basket.adopt(h);
    }
}
