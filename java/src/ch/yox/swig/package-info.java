/**
 * The raw interface of the yox library: class {@link ch.yox.swig.yox_javaJNI}, one static
 * native method per function of yox.h. The package and class names follow the usual naming
 * of such generated bindings, which programs written against them rely on; the binding is
 * written by hand (src/yox_java/yox_java.cpp) and no SWIG is involved.
 */
package ch.yox.swig;
