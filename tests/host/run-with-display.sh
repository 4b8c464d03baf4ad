#!/bin/sh
# Runs a command on a private X server of its own.
set -eu
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
