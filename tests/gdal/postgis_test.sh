#!/usr/bin/env bash
# The PostGIS round trip: starts a PostgreSQL server of its own (a new cluster in a
# temporary directory, reached only through a Unix socket there), and for every corpus
# file exports it with `yox export` into a database of its own, checks the tables with SQL
# (a table per class with as many rows as objects, valid geometries, the SRID), imports
# it back with `yox import` and compares the result with `yox copy` of the original: the
# same writer writes both, so equal bytes mean equal objects, one by one, in the same
# order. The server is stopped whatever happens (the EXIT trap also runs on INT and TERM).
# As root the server runs as the system user postgres (initdb refuses root).
# usage: postgis_test.sh YOX CORPUS_DIR WORK_DIR
set -euo pipefail
yox=$1 corpus=$2 work_parent=$3

bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/initdb" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "PostgreSQL server programs not found (Debian: postgresql)"; exit 77
fi
postgis=0
for control in "$(pg_config --sharedir 2>/dev/null)"/extension/postgis.control \
               "$bindir"/../../../../share/postgresql/*/extension/postgis.control \
               /usr/share/postgresql/*/extension/postgis.control; do
  [ -f "$control" ] && postgis=1
done
if [ $postgis -eq 0 ]; then
  echo "PostGIS not found (Debian: postgresql-15-postgis-3)"; exit 77
fi

mkdir -p "$work_parent"
work=$(mktemp -d "$work_parent/postgis.XXXXXX")
chmod 0777 "$work"  # the server user writes its cluster and socket here
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
# The socket directory is unique, so is the socket; the port only names the socket file.
port=$(( 20000 + $$ % 20000 ))
started=0
cleanup() {
  status=$?
  if [ $started -eq 1 ]; then as_server "$bindir/pg_ctl" -D "$work/cluster" -m immediate -w stop >/dev/null 2>&1 || true; fi
  if [ $status -eq 0 ]; then rm -rf "$work"; else echo "kept for inspection: $work"; fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

as_server "$bindir/initdb" -D "$work/cluster" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log"; exit 1; }
started=1
as_server "$bindir/pg_ctl" -D "$work/cluster" -l "$work/server.log" -w -t 60 \
  -o "-k $work -p $port -c listen_addresses= -c fsync=off -c full_page_writes=off" start >/dev/null ||
  { cat "$work/server.log"; exit 1; }

sql() {  # sql DB QUERY: the rows, columns separated by '|'
  psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U postgres -d "$1" -c "$2"
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# roundtrip NAME FILE SRID MODEL...: SRID the one the geometry columns must have.
roundtrip() {
  local db=$1 file=$2 srid=$3; shift 3
  local models=()
  for m in "$@"; do models+=(--model "$corpus/$m"); done
  sql postgres "CREATE DATABASE \"$db\"" >/dev/null
  sql "$db" "CREATE EXTENSION postgis" >/dev/null
  local pg="PG:host=$work port=$port user=postgres dbname=$db"
  local srs=()
  [ "$srid" = "none" ] || [ "$db" != roads ] || srs=(--srs "EPSG:$srid")
  "$yox" export "$corpus/$file" "${models[@]}" "$pg" "${srs[@]}" >"$work/$db.export.log" 2>&1 ||
    { [ $? -eq 1 ] || { cat "$work/$db.export.log"; fail "$db: export failed"; return; }; }

  # A table per class, as many rows as the file has objects of it.
  local expected actual
  expected=$({ "$yox" copy "$corpus/$file" "$work/$db.copy.xtf" "${models[@]}" 2>/dev/null || true; } | sed -n 's/.*, \([0-9]*\) objects\? written/\1/p')
  actual=0
  while IFS='|' read -r layer features; do
    rows=$(sql "$db" "SELECT count(*) FROM \"$layer\"")
    [ "$rows" = "$features" ] || fail "$db: $layer has $rows rows, yox_layers says $features"
    actual=$((actual + rows))
  done < <(sql "$db" "SELECT layer, features FROM yox_layers")
  [ "$actual" = "$expected" ] || fail "$db: $actual rows in the class tables, $expected objects in $file"

  # Every geometry valid, every geometry column with the SRID.
  while IFS='|' read -r table column gsrid; do
    [ "$gsrid" = "$srid" ] || fail "$db: $table.$column has SRID $gsrid, not $srid"
    invalid=$(sql "$db" "SELECT count(*) FROM \"$table\" WHERE NOT ST_IsValid(ST_CurveToLine(\"$column\"))")
    [ "$invalid" = 0 ] || fail "$db: $invalid invalid geometries in $table.$column"
  done < <(sql "$db" "SELECT f_table_name, f_geometry_column, srid FROM geometry_columns")
  # The TID is unique.
  while read -r layer; do
    [ "$(sql "$db" "SELECT count(*) FROM pg_indexes WHERE tablename = '$layer' AND indexdef LIKE 'CREATE UNIQUE INDEX%(tid%'")" = 1 ] ||
      fail "$db: $layer has no unique index on tid"
  done < <(sql "$db" "SELECT layer FROM yox_layers")

  "$yox" import "$pg" "${models[@]}" "$work/$db.back.xtf" >"$work/$db.import.log" 2>&1 ||
    { cat "$work/$db.import.log"; fail "$db: import failed"; return; }
  cmp -s "$work/$db.copy.xtf" "$work/$db.back.xtf" ||
    { diff "$work/$db.copy.xtf" "$work/$db.back.xtf" | head -5; fail "$db: the imported file differs from the original"; }
  echo "ok: $file ($actual objects)"
}

roundtrip gb2av grundstuecksbeschrieb.xtf none KS3-20060703.ili
roundtrip mutation Obuc_Mutation_948_2014_07_17.xml none KS3-20060703.ili
roundtrip vollzug VOLLZUG_SO0200002401_1531_20180105113131.xml none KS3-20060703.ili
roundtrip np NP_Example.xtf 21781 NP_73_CH_de_ili2.ili
roundtrip roads RoadsExdm2ien.xml 2056 RoadsExdm2ben.ili RoadsExdm2ien.ili
roundtrip city TheCity_V1-beszel.xtf 2056 TheCityAndTheCity_V1.ili

# A class whose qualified name is longer than PostgreSQL's 63 bytes: its table gets the
# short name, yox_layers maps it to the class, and the import finds it.
long=Gemeindeverzeichnis_Liegenschaften.Grundbuchkreise_und_Gemeinden.Eigentuemer_mit_Adresse
cat >"$work/Long.ili" <<'ILI'
INTERLIS 2.2;
MODEL Gemeindeverzeichnis_Liegenschaften =
  TOPIC Grundbuchkreise_und_Gemeinden =
    CLASS Eigentuemer_mit_Adresse =
      Name : TEXT*20;
    END Eigentuemer_mit_Adresse;
  END Grundbuchkreise_und_Gemeinden;
END Gemeindeverzeichnis_Liegenschaften.
ILI
cat >"$work/long.xtf" <<XTF
<?xml version="1.0" encoding="UTF-8"?>
<TRANSFER xmlns="http://www.interlis.ch/INTERLIS2.2">
<HEADERSECTION SENDER="test" VERSION="2.2"><ALIAS></ALIAS></HEADERSECTION>
<DATASECTION>
<Gemeindeverzeichnis_Liegenschaften.Grundbuchkreise_und_Gemeinden BID="xL">
<$long TID="x1"><Name>Anna</Name></$long>
<$long TID="x2"><Name>Ben</Name></$long>
</Gemeindeverzeichnis_Liegenschaften.Grundbuchkreise_und_Gemeinden>
</DATASECTION>
</TRANSFER>
XTF
sql postgres "CREATE DATABASE long" >/dev/null
sql long "CREATE EXTENSION postgis" >/dev/null
pg="PG:host=$work port=$port user=postgres dbname=long"
"$yox" export "$work/long.xtf" --model "$work/Long.ili" "$pg" >"$work/long.log" 2>&1 || { cat "$work/long.log"; fail "long: export failed"; }
table=$(sql long "SELECT layer FROM yox_layers WHERE class = '$long'")
[ ${#table} -le 63 ] && [ "${table:0:1}" = h ] || fail "long: the table of $long is named '$table'"
[ "$(sql long "SELECT count(*) FROM \"$table\"")" = 2 ] || fail "long: $table does not hold 2 rows"
"$yox" import "$pg" --model "$work/Long.ili" "$work/long.back.xtf" >"$work/long.import.log" 2>&1 ||
  { cat "$work/long.import.log"; fail "long: import failed"; }
"$yox" copy "$work/long.xtf" "$work/long.copy.xtf" --model "$work/Long.ili" >/dev/null
cmp -s "$work/long.copy.xtf" "$work/long.back.xtf" && echo "ok: $long as table $table" ||
  fail "long: the imported file differs from the original"

# A second export into the same database replaces the tables only when asked to.
if "$yox" export "$corpus/TheCity_V1-beszel.xtf" --model "$corpus/TheCityAndTheCity_V1.ili" \
     "PG:host=$work port=$port user=postgres dbname=city" >"$work/again.log" 2>&1; then
  fail "a second export into the same tables was not refused"
fi
"$yox" export "$corpus/TheCity_V1-beszel.xtf" --model "$corpus/TheCityAndTheCity_V1.ili" \
  "PG:host=$work port=$port user=postgres dbname=city" --overwrite >"$work/again.log" 2>&1 ||
  { cat "$work/again.log"; fail "--overwrite did not replace the tables"; }
[ "$(sql city "SELECT count(*) FROM \"City_V1.Constructions.Buildings\"")" = \
  "$(sql city "SELECT features FROM yox_layers WHERE layer = 'City_V1.Constructions.Buildings'")" ] ||
  fail "the replaced tables do not hold the file once"

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
