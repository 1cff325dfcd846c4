package ch.yox.qarv;

/**
 * The predefined model INTERLIS, compiled like any other model. It holds the base units and
 * domains, the abstract meta-object classes (METAOBJECT, REFSYSTEM, COORDSYSTEM, SCALSYSTEM,
 * SIGN, ...) that user models extend, and the date, time and line structures. It offers the
 * 2.3 content to 2.2 models too; what a 2.2 model does not use does no harm.
 */
final class BuiltinModel {
    static final String NAME = "INTERLIS";
    static final String FILE = "<INTERLIS>";

    private BuiltinModel() {
    }

    static final String SOURCE = """
        INTERLIS 2.3;
        CONTRACTED TYPE MODEL INTERLIS (en) AT "http://www.interlis.ch/" VERSION "2.3" =

          LINE FORM
            STRAIGHTS;
            ARCS;

          UNIT
            ANYUNIT (ABSTRACT);
            DIMENSIONLESS (ABSTRACT);
            LENGTH (ABSTRACT);
            MASS (ABSTRACT);
            TIME (ABSTRACT);
            ELECTRIC_CURRENT (ABSTRACT);
            TEMPERATURE (ABSTRACT);
            AMOUNT_OF_MATTER (ABSTRACT);
            ANGLE (ABSTRACT);
            SOLID_ANGLE (ABSTRACT);
            LUMINOUS_INTENSITY (ABSTRACT);
            MONEY (ABSTRACT);
            METER [m] EXTENDS LENGTH;
            KILOGRAM [kg] EXTENDS MASS;
            SECOND [s] EXTENDS TIME;
            AMPERE [A] EXTENDS ELECTRIC_CURRENT;
            DEGREE_KELVIN [K] EXTENDS TEMPERATURE;
            MOLE [mol] EXTENDS AMOUNT_OF_MATTER;
            RADIAN [rad] EXTENDS ANGLE;
            STERADIAN [sr] EXTENDS SOLID_ANGLE;
            CANDELA [cd] EXTENDS LUMINOUS_INTENSITY;
            Minute [min] = 60 [s];
            Hour [h] = 60 [min];
            Day [d] = 24 [h];
            Month [M] EXTENDS TIME;
            Year [Y] EXTENDS TIME;

          DOMAIN
            URI = TEXT*1023;
            NAME = TEXT*255;
            INTERLIS_1_DATE = TEXT*8;
            BOOLEAN (FINAL) = (false, true) ORDERED;
            HALIGNMENT (FINAL) = (Left, Center, Right) ORDERED;
            VALIGNMENT (FINAL) = (Top, Cap, Half, Base, Bottom) ORDERED;
            ANYOID = OID ANY;
            I32OID = OID 0 .. 2147483647;
            STANDARDOID = OID TEXT*16;
            UUIDOID = OID TEXT*36;
            LineCoord (ABSTRACT) = COORD NUMERIC, NUMERIC;
            GregorianYear = 1582 .. 2999 [Y];

          FUNCTION myClass (Object: ANYSTRUCTURE): STRUCTURE;
          FUNCTION isSubClass (potSubClass: STRUCTURE; potSuperClass: STRUCTURE): BOOLEAN;
          FUNCTION isOfClass (Object: ANYSTRUCTURE; Class: STRUCTURE): BOOLEAN;
          FUNCTION elementCount (bag: BAG OF ANYSTRUCTURE): NUMERIC;
          FUNCTION objectCount (objects: OBJECTS OF ANYCLASS): NUMERIC;
          FUNCTION len (TextVal: TEXT): NUMERIC;
          FUNCTION lenM (TextVal: MTEXT): NUMERIC;
          FUNCTION trim (TextVal: TEXT): TEXT;
          FUNCTION trimM (TextVal: MTEXT): MTEXT;
          FUNCTION isEnumSubVal (SubVal: ENUMTREEVAL; NodeVal: ENUMTREEVAL): BOOLEAN;
          FUNCTION inEnumRange (Enum: ENUMVAL; MinVal: ENUMTREEVAL; MaxVal: ENUMTREEVAL): BOOLEAN;
          FUNCTION convertUnit (from: NUMERIC): NUMERIC;
          FUNCTION areAreas (Objects: OBJECTS OF ANYCLASS;
                             SurfaceBag: ATTRIBUTE OF @ Objects RESTRICTION (BAG OF ANYSTRUCTURE);
                             SurfaceAttr: ATTRIBUTE OF @ SurfaceBag RESTRICTION (SURFACE)): BOOLEAN;

          CLASS METAOBJECT (ABSTRACT) =
            Name: MANDATORY NAME;
            UNIQUE Name;
          END METAOBJECT;

          CLASS METAOBJECT_TRANSLATION =
            Name: MANDATORY NAME;
            NameInBaseLanguage: MANDATORY NAME;
            UNIQUE Name;
            UNIQUE NameInBaseLanguage;
          END METAOBJECT_TRANSLATION;

          STRUCTURE AXIS =
          PARAMETER
            Unit: NUMERIC [ANYUNIT];
          END AXIS;

          CLASS REFSYSTEM (ABSTRACT) EXTENDS METAOBJECT =
          END REFSYSTEM;

          CLASS COORDSYSTEM (ABSTRACT) EXTENDS REFSYSTEM =
            Axis: LIST {1..3} OF AXIS;
          END COORDSYSTEM;

          CLASS SCALSYSTEM (ABSTRACT) EXTENDS REFSYSTEM =
          PARAMETER
            Unit: NUMERIC [ANYUNIT];
          END SCALSYSTEM;

          CLASS SIGN (ABSTRACT) EXTENDS METAOBJECT =
          PARAMETER
            Sign: METAOBJECT;
          END SIGN;

          STRUCTURE UTC =
            Hours: 0 .. 23;
            Minutes: 0 .. 59;
            Seconds: 0.000 .. 59.999;
          END UTC;

          STRUCTURE GregorianDate =
            Year: GregorianYear;
            Month: 1 .. 12;
            Day: 1 .. 31;
          END GregorianDate;

          STRUCTURE GregorianDateTime EXTENDS GregorianDate =
            Hours: 0 .. 23;
            Minutes: 0 .. 59;
            Seconds: 0.000 .. 59.999;
          END GregorianDateTime;

          DOMAIN
            XMLTime = FORMAT BASED ON UTC (Hours ":" Minutes ":" Seconds);
            XMLDate = FORMAT BASED ON GregorianDate (Year "-" Month "-" Day);
            XMLDateTime = FORMAT BASED ON GregorianDateTime
                          (Year "-" Month "-" Day "T" Hours ":" Minutes ":" Seconds);

          STRUCTURE LineSegment (ABSTRACT) =
            SegmentEndPoint: MANDATORY LineCoord;
          END LineSegment;

          STRUCTURE StartSegment (FINAL) EXTENDS LineSegment =
          END StartSegment;

          STRUCTURE StraightSegment (FINAL) EXTENDS LineSegment =
          END StraightSegment;

          STRUCTURE ArcSegment (FINAL) EXTENDS LineSegment =
            ArcPoint: MANDATORY LineCoord;
            Radius: NUMERIC [LENGTH];
          END ArcSegment;

          STRUCTURE SurfaceEdge =
            Geometry: DIRECTED POLYLINE;
            LineAttrs: ANYSTRUCTURE;
          END SurfaceEdge;

          STRUCTURE SurfaceBoundary =
            Lines: LIST OF SurfaceEdge;
          END SurfaceBoundary;

          STRUCTURE LineGeometry =
            Segments: LIST OF LineSegment;
            MANDATORY CONSTRAINT isOfClass (Segments[FIRST], StartSegment);
          END LineGeometry;

          TOPIC TIMESYSTEMS =
            CLASS CALENDAR EXTENDS INTERLIS.SCALSYSTEM =
            END CALENDAR;
            CLASS TIMEOFDAYSYS EXTENDS INTERLIS.SCALSYSTEM =
            END TIMEOFDAYSYS;
          END TIMESYSTEMS;

          REFSYSTEM BASKET BaseTimeSystems ~ INTERLIS.TIMESYSTEMS
            OBJECTS OF CALENDAR: GregorianCalendar
            OBJECTS OF TIMEOFDAYSYS: UTC;

        END INTERLIS.
        """;
}
