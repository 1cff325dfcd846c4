#!/bin/sh
# Runs the qarv INTERLIS model compiler installed next to this script.
exec java -jar "$(dirname "$0")/qarv.jar" "$@"
