#!/usr/bin/env bash
# scripts/check-origin: which service origins a release may be built for. Every way of naming
# this machine or a private network is refused, and so is anything but https to a host.
set -euo pipefail
check=${1:?usage: check_origin_test.sh path/to/scripts/check-origin}
failures=0
while read -r want origin; do
  [ -z "$want" ] && continue
  if "$check" "$origin" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $origin: expected $want, got $got"
    failures=$((failures + 1))
  fi
done <<'CASES'
pass https://codes.example.com
pass https://codes.example.com:8443
pass https://Codes.Example.COM.
pass https://8.8.8.8
pass https://172.32.0.1
pass https://192.169.0.1
pass https://[2001:db8::1]
pass https://[::ffff:8.8.8.8]
fail http://codes.example.com
fail codes.example.com
fail https://codes.example.com/
fail https://codes.example.com/app
fail https://user@codes.example.com
fail https://
fail https://localhost
fail https://localhost:8443
fail https://LocalHost.
fail https://svc.localhost
fail https://127.0.0.1
fail https://127.1.2.3:8443
fail https://0.0.0.0
fail https://10.0.0.1
fail https://172.16.0.1
fail https://172.31.255.255
fail https://192.168.1.1
fail https://169.254.169.254
fail https://256.1.1.1
fail https://[::1]
fail https://[0:0:0:0:0:0:0:1]:8443
fail https://[::]
fail https://[fc00::1]
fail https://[fdab:1234::1]
fail https://[fe80::1]
fail https://[::ffff:127.0.0.1]
fail https://[::ffff:c0a8:101]
CASES
[ $failures = 0 ] && echo "check-origin: all cases as expected"
exit $failures
