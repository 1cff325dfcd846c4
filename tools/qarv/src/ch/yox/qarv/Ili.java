package ch.yox.qarv;

import java.util.ArrayList;
import java.util.List;

/** The parsed form of INTERLIS models: the parts the compiler understands, and the links it resolves. */
final class Ili {
    private Ili() {
    }

    /** A dotted name as written in a model, with the place of its first part. */
    static final class QName {
        final List<String> parts;
        final Token at;

        QName(List<String> parts, Token at) {
            this.parts = parts;
            this.at = at;
        }

        @Override
        public String toString() {
            return String.join(".", parts);
        }
    }

    static final class Import {
        final String name;
        final boolean unqualified;
        final Token at;
        Model model;

        Import(String name, boolean unqualified, Token at) {
            this.name = name;
            this.unqualified = unqualified;
            this.at = at;
        }
    }

    static final class Model {
        String name;
        Token at;
        String file;
        String iliVersion;
        /** NORMAL, TYPE, REFSYSTEM or SYMBOLOGY. */
        String kind = "NORMAL";
        boolean contracted;
        boolean builtin;
        String language;
        String uri;
        String version;
        String versionExplanation;
        String translationOf;
        final List<Import> imports = new ArrayList<>();
        final List<Topic> topics = new ArrayList<>();
        /** Classes, structures (and tolerated associations) defined directly in the model, in order. */
        final List<Viewable> viewables = new ArrayList<>();
        /** The domains defined directly in the model: name to the tokens of the type (after '='). */
        final java.util.Map<String, List<Token>> domains = new java.util.HashMap<>();
    }

    static final class Topic {
        String name;
        Token at;
        Model model;
        boolean isAbstract;
        boolean isFinal;
        boolean view;
        QName extendsName;
        Topic base;
        final List<QName> dependsOnNames = new ArrayList<>();
        final List<Topic> dependsOn = new ArrayList<>();
        final List<Viewable> viewables = new ArrayList<>();
        /** The domains defined in the topic: name to the tokens of the type (after '='). */
        final java.util.Map<String, List<Token>> domains = new java.util.HashMap<>();

        String qualifiedName() {
            return model.name + "." + name;
        }
    }

    enum ViewableKind { CLASS, STRUCTURE, ASSOCIATION }

    static final class Viewable {
        ViewableKind kind;
        String name;
        Token at;
        Model model;
        /** The topic that defines it, or null for a model-level definition. */
        Topic topic;
        boolean isAbstract;
        boolean isFinal;
        /** Re-opened with (EXTENDED) in an extending topic: its base is the inherited one of that name. */
        boolean extended;
        QName extendsName;
        Viewable base;
        final List<Attribute> attributes = new ArrayList<>();
        final List<Role> roles = new ArrayList<>();
        /** Association property OID (own identity). */
        boolean oid;
        /** An association CARDINALITY: the maximum, -1 for unbounded, 0 when not given. */
        int associationCardinalityMax;
        boolean derived;
        /** The roles whose links are written inside objects of this class, as elements named by the role. */
        final List<Role> embeddedLinks = new ArrayList<>();
        /** For an association: whether its links are written inside a class rather than as own objects. */
        boolean embedded;

        String qualifiedName() {
            return (topic != null ? topic.qualifiedName() : model.name) + "." + name;
        }

        Viewable root() {
            Viewable v = this;
            while (v.base != null) {
                v = v.base;
            }
            return v;
        }

        boolean isSubtypeOf(Viewable other) {
            for (Viewable v = this; v != null; v = v.base) {
                if (v == other) {
                    return true;
                }
            }
            return false;
        }
    }

    static final class Attribute {
        String name;
        Token at;
        Viewable owner;
        boolean extended;
        boolean isTransient;
        boolean isAbstract;
        boolean isFinal;
        boolean parameter;
        boolean mandatory;
        boolean derived;
        /** The type as written (tokens joined), without the derivation. */
        String type;
        /** The tokens of the type, without MANDATORY and the derivation. */
        List<Token> typeTokens = new ArrayList<>();
        /**
         * How a value is written in XTF 2.3 when it is not element text: OID (an OID type,
         * the XML attribute OID), BINBLBOX or XMLBLBOX (a BLACKBOX type); null otherwise.
         */
        String xtfForm;
        /** For an (EXTENDED) attribute: the definition it narrows. */
        Attribute extendsAttribute;
        /** BAG or LIST for a collection of structures, else null. */
        String collection;
        /** The structure of a BAG/LIST OF, the class of a REFERENCE TO, or a name that may be a structure or a domain. */
        QName typeName;
        /** True when {@link #typeName} must name a class or structure (BAG/LIST OF, REFERENCE TO). */
        boolean typeNameRequired;
        /** The structure named by LINE ATTRIBUTES of a line or surface type. */
        QName lineAttributesName;
        /** Resolved {@link #typeName}, when it names a class or structure. */
        Viewable typeViewable;
        Viewable lineAttributes;
    }

    static final class Role {
        String name;
        Token at;
        Viewable association;
        /** ASSOCIATE ({@code --}), AGGREGATE ({@code -<>}) or COMPOSITE ({@code -<#>}). */
        String strength;
        int min;
        /** -1 for unbounded. */
        int max;
        boolean ordered;
        boolean external;
        boolean extended;
        boolean hiding;
        boolean isAbstract;
        boolean isFinal;
        final List<QName> targetNames = new ArrayList<>();
        final List<Viewable> targets = new ArrayList<>();
        /** The classes whose objects carry this role as an embedded link element. */
        final List<Viewable> embeddedIn = new ArrayList<>();
        /** For an (EXTENDED) role: the role of the base association it narrows. */
        Role extendsRole;

        boolean many() {
            return max < 0 || max > 1;
        }
    }
}
