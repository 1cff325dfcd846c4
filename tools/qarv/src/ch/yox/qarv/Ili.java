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
        /** The domain and unit definitions of the model (not of its topics), in order. */
        final List<Domain> domainDefs = new ArrayList<>();
        final List<Unit> units = new ArrayList<>();
        /** The CONSTRAINTS OF sections of the model (not of its topics). */
        final List<ConstraintsOf> constraintsOf = new ArrayList<>();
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
        final List<Domain> domainDefs = new ArrayList<>();
        final List<Unit> units = new ArrayList<>();
        final List<ConstraintsOf> constraintsOf = new ArrayList<>();
        /** The tokens after {@code OID AS} and {@code BASKET OID AS}, or null; and their resolved types. */
        List<Token> oidTokens;
        List<Token> basketOidTokens;
        Type oidType;
        Type basketOidType;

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
        /** The tokens after {@code OID AS}, or null; its resolved type; {@code NO OID}. */
        List<Token> oidTokens;
        Type oidType;
        boolean noOid;
        /** The constraints of the definition, and those added by CONSTRAINTS OF, in order. */
        final List<Constraint> constraints = new ArrayList<>();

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
        /** The resolved type (a domain's Type when the type is only a domain name). */
        Type resolvedType;
        boolean resolving;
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

    /** A UNIT entry: its name, short name and base; the definition after '=' is not kept. */
    static final class Unit {
        String name;
        String shortName;
        Token at;
        Model model;
        Topic topic;
        boolean isAbstract;
        QName extendsName;
        Unit base;
    }

    /** A DOMAIN entry. */
    static final class Domain {
        String name;
        Token at;
        Model model;
        Topic topic;
        boolean isAbstract;
        boolean isFinal;
        QName extendsName;
        Domain base;
        /** The tokens of the type after '=', MANDATORY included. */
        List<Token> typeTokens;
        Type type;
        boolean resolving;
    }

    /** One node of an enumeration tree. */
    static final class EnumNode {
        final String name;
        final List<EnumNode> children = new ArrayList<>();

        EnumNode(String name) {
            this.name = name;
        }

        EnumNode copy() {
            EnumNode c = new EnumNode(name);
            for (EnumNode n : children) {
                c.children.add(n.copy());
            }
            return c;
        }
    }

    /**
     * A resolved type: its kind and its parameters as meta-model elements in writing order
     * (text values, or references to Types, Viewables, Units and Domains).
     */
    static final class Type {
        String kind;
        String text;
        Domain domain;
        boolean mandatory;
        /** The enumeration tree of an ENUM or the tree an ENUMTREE covers. */
        List<EnumNode> enumRoots;
        final List<Object[]> elements = new ArrayList<>();

        Type add(String name, String value) {
            if (value != null) {
                elements.add(new Object[] {name, value});
            }
            return this;
        }

        Type ref(String name, Object target) {
            if (target != null) {
                elements.add(new Object[] {name, target});
            }
            return this;
        }

        /** The first text value of that element, or null. */
        String get(String name) {
            for (Object[] e : elements) {
                if (e[0].equals(name) && e[1] instanceof String) {
                    return (String) e[1];
                }
            }
            return null;
        }

        Object getRef(String name) {
            for (Object[] e : elements) {
                if (e[0].equals(name) && !(e[1] instanceof String)) {
                    return e[1];
                }
            }
            return null;
        }
    }

    /** A constraint as read: its kind, the tokens after its keywords, and what the compiler made of them. */
    static final class Constraint {
        String kind;
        String name;
        /** The file and place of its first keyword. */
        String file;
        Token at;
        Viewable container;
        int number;
        List<Token> tokens;
        final List<Object[]> elements = new ArrayList<>();
    }

    /** A CONSTRAINTS OF section: the class name and its constraints (container set once resolved). */
    static final class ConstraintsOf {
        QName className;
        Model model;
        Topic topic;
        final List<Constraint> constraints = new ArrayList<>();
    }
}
