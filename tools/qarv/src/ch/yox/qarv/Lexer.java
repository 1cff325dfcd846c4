package ch.yox.qarv;

import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * Splits the text of an INTERLIS model file into tokens. Comments ({@code !!} to the end of the
 * line, {@code /* ... *}{@code /}) are dropped; an explanation ({@code // ... //}) and a string are
 * one token each. Every word is returned as a word: the parser decides where a word is a keyword.
 */
final class Lexer {
    /** Symbols of more than one character, longest first. */
    private static final String[] LONG_SYMBOLS = {
        "-<#>", "-<>", "--", "->", ":=", "..", "==", "!=", "<>", "<=", ">=", "=>", ">>"
    };
    private static final String SINGLE_SYMBOLS = "()[]{}<>=,;:.*/+-~@\\#%";

    private final String file;
    private final String text;
    private int pos;
    private int line = 1;
    private int column = 1;

    Lexer(String file, String text) {
        this.file = file;
        this.text = text.startsWith("\uFEFF") ? text.substring(1) : text;
    }

    /** Decodes a model file: UTF-8 when the bytes are valid UTF-8, otherwise ISO-8859-1. */
    static String decode(byte[] bytes) {
        try {
            return StandardCharsets.UTF_8.newDecoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            return new String(bytes, StandardCharsets.ISO_8859_1);
        }
    }

    /** All tokens of the text, ending with one EOF token. */
    List<Token> tokenize() throws CompileException {
        List<Token> tokens = new ArrayList<>();
        while (true) {
            Token t = next();
            tokens.add(t);
            if (t.kind == Token.Kind.EOF) {
                return tokens;
            }
        }
    }

    private char peek(int ahead) {
        int i = pos + ahead;
        return i < text.length() ? text.charAt(i) : '\0';
    }

    private boolean startsWith(String s) {
        return text.startsWith(s, pos);
    }

    private void advance(int n) {
        for (int i = 0; i < n && pos < text.length(); i++) {
            char c = text.charAt(pos++);
            if (c == '\n') {
                line++;
                column = 1;
            } else if (c == '\r') {
                if (peek(0) != '\n') {
                    line++;
                    column = 1;
                }
            } else {
                column++;
            }
        }
    }

    private Token next() throws CompileException {
        skipBlanksAndComments();
        int startLine = line;
        int startColumn = column;
        if (pos >= text.length()) {
            return new Token(Token.Kind.EOF, "", startLine, startColumn);
        }
        char c = peek(0);
        if (isLetter(c)) {
            int start = pos;
            while (isLetter(peek(0)) || isDigit(peek(0)) || peek(0) == '_') {
                advance(1);
            }
            return new Token(Token.Kind.WORD, text.substring(start, pos), startLine, startColumn);
        }
        if (isDigit(c)) {
            return number(startLine, startColumn);
        }
        if (c == '"') {
            return string(startLine, startColumn);
        }
        if (startsWith("//")) {
            advance(2);
            int start = pos;
            while (pos < text.length() && !startsWith("//")) {
                advance(1);
            }
            if (pos >= text.length()) {
                throw new CompileException(file, startLine, startColumn, "explanation not closed by //");
            }
            String content = text.substring(start, pos);
            advance(2);
            return new Token(Token.Kind.EXPLANATION, content, startLine, startColumn);
        }
        for (String s : LONG_SYMBOLS) {
            if (startsWith(s)) {
                advance(s.length());
                return new Token(Token.Kind.SYMBOL, s, startLine, startColumn);
            }
        }
        if (SINGLE_SYMBOLS.indexOf(c) >= 0) {
            advance(1);
            return new Token(Token.Kind.SYMBOL, String.valueOf(c), startLine, startColumn);
        }
        throw new CompileException(file, startLine, startColumn,
                "unexpected character '" + (c < ' ' ? String.format("\\u%04x", (int) c) : String.valueOf(c)) + "'");
    }

    private void skipBlanksAndComments() throws CompileException {
        while (pos < text.length()) {
            char c = peek(0);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                advance(1);
            } else if (startsWith("!!")) {
                while (pos < text.length() && peek(0) != '\n' && peek(0) != '\r') {
                    advance(1);
                }
            } else if (startsWith("/*")) {
                int startLine = line;
                int startColumn = column;
                advance(2);
                while (pos < text.length() && !startsWith("*/")) {
                    advance(1);
                }
                if (pos >= text.length()) {
                    throw new CompileException(file, startLine, startColumn, "comment not closed by */");
                }
                advance(2);
            } else {
                return;
            }
        }
    }

    /** Digits, an optional fraction (never when the dot starts {@code ..}) and an optional exponent. */
    private Token number(int startLine, int startColumn) {
        int start = pos;
        while (isDigit(peek(0))) {
            advance(1);
        }
        if (peek(0) == '.' && isDigit(peek(1))) {
            advance(1);
            while (isDigit(peek(0))) {
                advance(1);
            }
        }
        if ((peek(0) == 'e' || peek(0) == 'E')
                && (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
            advance(2);
            while (isDigit(peek(0))) {
                advance(1);
            }
        }
        return new Token(Token.Kind.NUMBER, text.substring(start, pos), startLine, startColumn);
    }

    private Token string(int startLine, int startColumn) throws CompileException {
        advance(1);
        StringBuilder sb = new StringBuilder();
        while (true) {
            char c = peek(0);
            if (pos >= text.length() || c == '\n' || c == '\r') {
                throw new CompileException(file, startLine, startColumn, "string not closed by \" on its line");
            }
            if (c == '"') {
                advance(1);
                return new Token(Token.Kind.STRING, sb.toString(), startLine, startColumn);
            }
            if (c == '\\' && (peek(1) == '"' || peek(1) == '\\')) {
                sb.append(peek(1));
                advance(2);
            } else if (c == '\\' && peek(1) == 'u' && isHex(peek(2)) && isHex(peek(3)) && isHex(peek(4)) && isHex(peek(5))) {
                sb.append((char) Integer.parseInt(text.substring(pos + 2, pos + 6), 16));
                advance(6);
            } else {
                sb.append(c);
                advance(1);
            }
        }
    }

    private static boolean isLetter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    private static boolean isDigit(char c) {
        return c >= '0' && c <= '9';
    }

    private static boolean isHex(char c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
}
