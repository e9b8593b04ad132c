#!/bin/sh
# Makes, fresh for every run, what the HTTPS update tests need: a test CA and
# its server certificate for 127.0.0.1, a second CA the tests do not trust
# with a certificate of its own, two release and two developer key pairs,
# and manifests signed into envelopes by the release tool.
#
#   make-pki.sh OUTPUT_DIR QUORIN_RELEASE_TOOL
#
# Certificates are valid for PKI_DAYS days (2 unless set).
set -eu
out=$1
tool=$2
days=${PKI_DAYS:-2}

rm -rf "$out"
mkdir -p "$out"
cd "$out"

new_key="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"

make_ca() {
  # shellcheck disable=SC2086
  openssl req -x509 $new_key -keyout "$1.key" -out "$1.pem" -days "$days" \
    -subj "/CN=Quorin test $1" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign"
}

# make_server_certificate CA NAME
make_server_certificate() {
  # shellcheck disable=SC2086
  openssl req $new_key -keyout "$2.key" -out "$2.csr" -subj "/CN=127.0.0.1"
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
  openssl x509 -req -in "$2.csr" -CA "$1.pem" -CAkey "$1.key" \
    -CAcreateserial -days "$days" -extfile server.ext -out "$2.pem"
}

make_ca ca
make_server_certificate ca server
make_ca rogue-ca
make_server_certificate rogue-ca rogue-server

sh "$tool" keygen release.key
sh "$tool" public-key release.key >release.pub
sh "$tool" keygen other.key
sh "$tool" keygen developer.key
sh "$tool" keygen other-developer.key

# The download URL names the release host; the port does not matter.
cat >manifest.json <<'JSON'
{"kind":"quorin-update","audience":"quorin","version":"9.9.9","build":"999",
 "url":"https://127.0.0.1/Quorin-9.9.9.tar",
 "sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
 "size":123456,"notes":"Signed — verified – fetched"}
JSON
sh "$tool" sign release.key manifest.json >good.json
sh "$tool" sign other.key manifest.json >foreign.json
