package ch.yox.qarv;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.fail;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.Test;

/** The lexer's traps: ranges next to numbers, explanations, comments, strings and role symbols. */
public class LexerTest {
    /** Tokens as kind letter and text: W word, N number, S string, E explanation, Y symbol. */
    private static String lex(String text) throws CompileException {
        List<String> out = new ArrayList<>();
        for (Token t : new Lexer("f.ili", text).tokenize()) {
            if (t.kind != Token.Kind.EOF) {
                out.add("WNSEY".charAt(t.kind.ordinal()) + ":" + t.text);
            }
        }
        return String.join(" ", out);
    }

    private static final String[][] CASES = {
        {"0..1", "N:0 Y:.. N:1"},
        {"{1..*}", "Y:{ N:1 Y:.. Y:* Y:}"},
        {"0.00 .. 9.99", "N:0.00 Y:.. N:9.99"},
        {"-10000.0..+10000.0", "Y:- N:10000.0 Y:.. Y:+ N:10000.0"},
        {"0.1e7 .. 0.2E-3 2e", "N:0.1e7 Y:.. N:0.2E-3 N:2 W:e"},
        {"1582:10:15", "N:1582 Y:: N:10 Y:: N:15"},
        {"TEXT*12", "W:TEXT Y:* N:12"},
        {"a-<#>b a-<>b a--b a->b", "W:a Y:-<#> W:b W:a Y:-<> W:b W:a Y:-- W:b W:a Y:-> W:b"},
        {"FromHeight-- {0..*}", "W:FromHeight Y:-- Y:{ N:0 Y:.. Y:* Y:}"},
        {"x := y == z != w <> v <= u >= t => s >> r", "W:x Y::= W:y Y:== W:z Y:!= W:w Y:<> W:v Y:<= W:u Y:>= W:t Y:=> W:s Y:>> W:r"},
        {"FUNCTION f // returns a; or b !! not a comment // ;", "W:FUNCTION W:f E: returns a; or b !! not a comment  Y:;"},
        {"180 / PI", "N:180 Y:/ W:PI"},
        {"AT \"http://example.org/a\" VERSION \"2024\"", "W:AT S:http://example.org/a W:VERSION S:2024"},
        {"\"say \\\"hi\\\" \\\\ \\u00e4\"", "S:say \"hi\" \\ \u00e4"},
        {"a !! comment \"quote\n b", "W:a W:b"},
        {"a /* block !! still ; comment\n over lines */ b", "W:a W:b"},
        {"a /** doc with * stars **/ b", "W:a W:b"},
        {"Name_2x.Other", "W:Name_2x Y:. W:Other"},
        {"#conifer.spruce @ \\ % ~", "Y:# W:conifer Y:. W:spruce Y:@ Y:\\ Y:% Y:~"},
    };

    @Test
    public void tokensAreSplitAsTheLanguageReadsThem() throws Exception {
        List<String> wrong = new ArrayList<>();
        for (String[] c : CASES) {
            String actual = lex(c[0]);
            if (!actual.equals(c[1])) {
                wrong.add(c[0] + "\n  expected " + c[1] + "\n  but got  " + actual);
            }
        }
        if (!wrong.isEmpty()) {
            fail(String.join("\n", wrong));
        }
    }

    private static final String[][] ERRORS = {
        {"a\n  \"open string", "2:3: string not closed"},
        {"a /* never closed", "1:3: comment not closed"},
        {"x\n\n   // never closed", "3:4: explanation not closed"},
        {"a $ b", "1:3: unexpected character '$'"},
        {"a \u00e4 b", "1:3: unexpected character '\u00e4'"},
    };

    @Test
    public void lexicalErrorsNameLineAndColumnOfTheirStart() {
        for (String[] c : ERRORS) {
            try {
                lex(c[0]);
                fail("no error for " + c[0]);
            } catch (CompileException e) {
                String msg = e.format();
                if (!msg.startsWith("f.ili:" + c[1])) {
                    fail("for " + c[0] + " expected f.ili:" + c[1] + "... but got " + msg);
                }
            }
        }
    }

    @Test
    public void linesAreCountedForEveryKindOfLineEnd() throws Exception {
        List<Token> t = new Lexer("f.ili", "a\r\nb\rc\nd").tokenize();
        assertEquals(4, t.get(3).line);
        assertEquals(1, t.get(3).column);
        assertEquals(2, t.get(1).line);
    }

    @Test
    public void filesAreReadAsUtf8OrElseAsLatin1AndAByteOrderMarkIsDropped() throws Exception {
        assertEquals("Gr\u00fcn", Lexer.decode("Gr\u00fcn".getBytes(StandardCharsets.UTF_8)));
        assertEquals("Gr\u00fcn", Lexer.decode("Gr\u00fcn".getBytes(StandardCharsets.ISO_8859_1)));
        assertEquals("W:a", lex("\uFEFFa"));
    }
}
