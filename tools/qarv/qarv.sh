#!/bin/sh
# Runs the qarv INTERLIS model compiler installed next to this script, with the class-data
# archive made for it at installation when there is one.
dir=$(dirname "$0")
if [ -f "$dir/qarv.jsa" ]; then
  exec java "-XX:SharedArchiveFile=$dir/qarv.jsa" -XX:TieredStopAtLevel=1 -jar "$dir/qarv.jar" "$@"
fi
exec java -jar "$dir/qarv.jar" "$@"
