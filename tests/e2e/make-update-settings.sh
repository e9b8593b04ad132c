#!/bin/sh
# Makes what the end-to-end update test builds into its copy of the
# application: a test CA and release-server certificate valid for ten years,
# release and developer keys, and settings.h with the release settings
# (origin https://127.0.0.1:PORT, the release public key, the CA file).
#
#   make-update-settings.sh OUTPUT_DIR SOURCE_DIR PORT
set -eu
out=$1
source=$2
port=$3

PKI_DAYS=3650 sh "$source/tests/https/make-pki.sh" "$out/pki" "$source/tools/quorin-release" >/dev/null 2>&1
{
  echo "#define QUORIN_RELEASE_ORIGIN \"https://127.0.0.1:$port\""
  echo "#define QUORIN_RELEASE_PUBLIC_KEY \"$(cat "$out/pki/release.pub")\""
  echo "#define QUORIN_RELEASE_AUDIENCE \"quorin\""
  echo "#define QUORIN_CA_FILE \"$out/pki/ca.pem\""
} >"$out/settings.h"
