#!/bin/sh
# Installs what is needed, builds the project and runs the daemon's main job
# against the bundled loopback test server: a depot of a few pictures made
# with ImageMagick in two submitted changes, duvadad following them through
# its counter and storing a PNG preview of each picture as its "thumb"
# attribute. Afterwards the previews the server holds are written out and
# shown with identify.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"
daemon="$(pwd)/build/release/daemon/duvadad"
server="$(pwd)/tests/server/testserver.py"

demo=$(mktemp -d "${TMPDIR:-/tmp}/duvadad-demo-XXXXXX")
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
}
trap stop_server EXIT INT TERM
mkdir -p "$demo/images" "$demo/home" "$demo/workspace" "$demo/thumbs"

echo "run: making pictures in $demo/images"
convert -size 1600x1200 gradient:skyblue-navy "$demo/images/sky.png"
convert -size 900x1350 gradient:orange-firebrick -quality 90 "$demo/images/portrait.jpg"
convert -size 640x640 pattern:checkerboard "$demo/images/board.gif"
convert -size 2000x500 gradient:white-seagreen "$demo/images/banner.tif"
printf 'notes that are not a picture\n' > "$demo/images/readme.txt"

# Change 1 adds three files, change 2 two more.
cat > "$demo/scenario.json" <<EOF
{"depot": {
   "//depot/art/sky.png": {"file": "$demo/images/sky.png", "type": "binary", "change": 1},
   "//depot/art/portrait.jpg": {"file": "$demo/images/portrait.jpg", "type": "binary", "change": 1},
   "//depot/art/readme.txt": {"file": "$demo/images/readme.txt", "type": "text", "change": 1},
   "//depot/art/board.gif": {"file": "$demo/images/board.gif", "type": "binary", "change": 2},
   "//depot/art/banner.tif": {"file": "$demo/images/banner.tif", "type": "binary", "change": 2}},
 "protocol": [["server2", "50"]],
 "print": {"header": "message"},
 "info": {"userName": "demo", "clientName": "demo-ws", "clientHost": "$(hostname)",
          "serverDate": "2024/03/01 10:00:00 +0000 UTC", "caseHandling": "sensitive"},
 "specs": {"client": {"demo-ws": {"Client": "demo-ws", "Root": "$demo/workspace",
                                  "View0": "//depot/... //demo-ws/..."}}},
 "dump": "$demo/stored.json"}
EOF

python3 "$server" --port 0 --port-file "$demo/port" --log "$demo/server.log" \
    --script "$demo/scenario.json" --lifetime 300 >/dev/null 2>&1 &
server_pid=$!
tries=0
while [ ! -s "$demo/port" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "run: the test server did not start" >&2
        exit 1
    fi
    sleep 0.05
done
port=$(awk '/^port/ {print $2}' "$demo/port")
echo "run: test server listening on 127.0.0.1:$port"

cat > "$demo/thumbconfig.json" <<EOF
{"settings": {"pollInterval": 1,
              "connection": {"port": "127.0.0.1:$port", "user": "demo", "client": "demo-ws"}}}
EOF

echo "run: duvadad -v -n 1,2 (changes 1 to 2, then it ends)"
status=0
(cd "$demo" && HOME="$demo/home" ZVTICKETS="$demo/home/tickets" ZVTRUST="$demo/home/trust" \
    ZVENVIRO="$demo/home/no-enviro" "$daemon" -c thumbconfig.json -v -n 1,2) || status=$?
echo "run: duvadad ended with exit code $status"

# What the server holds now: the counter and every stored preview.
python3 - "$demo/stored.json" "$demo/thumbs" <<'EOF'
import json, os, struct, sys
stored = json.load(open(sys.argv[1], encoding='utf-8'))
print('run: counter zvtd-demo-ws = %s (the next change to examine)'
      % stored['counters'].get('zvtd-demo-ws'))
for rev, attrs in sorted(stored['attributes'].items()):
    data = bytes.fromhex(attrs['thumb'])
    width, height = struct.unpack('>II', data[16:24])
    name = os.path.join(sys.argv[2], rev.split('/')[-1].replace('#', '-') + '.png')
    open(name, 'wb').write(data)
    print('run: %-28s thumb %4d bytes, %dx%d PNG -> %s' % (rev, len(data), width, height, name))
EOF
echo "run: identify of the previews:"
identify "$demo"/thumbs/*.png
echo "run: the daemon's log is $demo/home/.duvadad/duvadad.log, the server's $demo/server.log"
exit "$status"
