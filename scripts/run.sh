#!/bin/sh
# The daemon's main job, end to end: installs what is needed, builds a
# release and runs duvadad against the bundled loopback test server.
#
#   ./scripts/run.sh            three submitted changes of pictures in several
#                               formats (with a corrupt picture, a text file
#                               and a name holding "@#%* "); duvadad -n 1,head
#                               makes their previews and ends; one line per
#                               change says what was made, and why not.
#   ./scripts/run.sh --follow   the same depot, but duvadad keeps polling and
#                               a new change is submitted every few seconds,
#                               until Ctrl-C.
#
# Everything lives in build/demo/: the pictures, the server's scenario, log
# and dump, the daemon's home (ticket file, configuration, its log in
# .duvadad/) and the previews the server stored (thumbs/). JOBS=N limits the
# build's parallel jobs. For the demo's own test, DEMO_DAEMON=PATH runs that
# duvadad instead of installing and building a release, and DEMO_DIR=PATH
# puts the demo there instead of build/demo.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

follow=0
case "${1:-}" in
'') ;;
--follow) follow=1 ;;
-h | --help)
    sed -n '2,19s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
*)
    echo "usage: $0 [--follow]" >&2
    exit 2
    ;;
esac

# Installs what is needed and builds the release the demo runs.
build_release() {
    ./scripts/setup.sh
    mkdir -p build
    if [ -x build/release/daemon/duvadad ]; then
        echo "run: building the release in build/release (only what changed)"
    else
        echo "run: building the release in build/release; the first build takes a while" \
            "(some 10 minutes on 2 cores), progress follows"
    fi
    # The whole output goes to the log; the console gets a progress line at
    # each tenth of the build's steps and at least once a minute, from
    # ninja's "[step/steps]" lines.
    progress() {
        step_tenth=0
        last=$(date +%s)
        while IFS= read -r line; do
            printf '%s\n' "$line" >>build/release-build.log
            case "$line" in
            \[*/*\]*) ;;
            *) continue ;;
            esac
            counts=${line#\[}
            counts=${counts%%\]*}
            done_steps=${counts%/*}
            all_steps=${counts#*/}
            case "$done_steps$all_steps" in *[!0-9]* | '') continue ;; esac
            [ "$all_steps" -gt 0 ] || continue
            tenth=$((done_steps * 10 / all_steps))
            now=$(date +%s)
            if [ "$tenth" -gt "$step_tenth" ] || [ $((now - last)) -ge 60 ]; then
                echo "run: build step $done_steps of $all_steps ($((done_steps * 100 / all_steps))%)"
                step_tenth=$tenth
                last=$now
            fi
        done
    }
    : >build/release-build.log
    rm -f build/release-build.status
    {
        status=0
        { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_TESTS=OFF &&
            cmake --build build/release -j "${JOBS:-$(nproc)}"; } 2>&1 || status=$?
        echo "$status" >build/release-build.status
    } | progress
    if [ "$(cat build/release-build.status 2>/dev/null)" != 0 ]; then
        tail -n 40 build/release-build.log >&2
        echo "run: the build failed; its output is in build/release-build.log" >&2
        exit 1
    fi
}

if [ -n "${DEMO_DAEMON:-}" ]; then
    daemon=$DEMO_DAEMON
else
    build_release
    daemon="$root/build/release/daemon/duvadad"
fi
server="$root/tests/server/testserver.py"

demo=${DEMO_DIR:-"$root/build/demo"}
rm -rf "$demo"
mkdir -p "$demo/images" "$demo/home" "$demo/workspace" "$demo/thumbs" "$demo/tmp"
helper="$demo/demo.py"

# The demo's own steps (pictures, scenario, ticket, the summary and the
# follow loop), in Python for its JSON.
cat >"$helper" <<'EOF'
import json, os, re, secrets, signal, subprocess, sys, time

demo = sys.argv[2]
images = os.path.join(demo, 'images')
user, client = 'demo', 'demo-ws'
counter = 'zvtd-' + client

# The depot path as the server writes it: "@", "#", "%" and "*" escaped.
def escape(path):
    return (path.replace('%', '%25').replace('@', '%40').replace('#', '%23')
            .replace('*', '%2A'))

def unescape(path):
    return (path.replace('%40', '@').replace('%23', '#').replace('%2A', '*')
            .replace('%25', '%'))

def magick(*args):
    subprocess.run(['convert'] + list(args), check=True)

def load(name, default=None):
    try:
        with open(os.path.join(demo, name), encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError):
        return default

def save(name, data, mode=0o644):
    path = os.path.join(demo, name)
    with open(path + '.tmp', 'w', encoding='utf-8') as f:
        json.dump(data, f, indent=1)
    os.chmod(path + '.tmp', mode)
    os.replace(path + '.tmp', path)  # the server reads whole files only

# (depot path, local name, change, type, how it is made)
DEMO = [
    ('//depot/art/sky.png', 'sky.png', 1, 'binary',
     ['-size', '1600x1200', 'gradient:skyblue-navy']),
    ('//depot/art/portrait.jpg', 'portrait.jpg', 1, 'binary',
     ['-size', '900x1350', 'gradient:orange-firebrick', '-quality', '90']),
    ('//depot/art/board.gif', 'board.gif', 1, 'binary',
     ['-size', '640x640', 'pattern:checkerboard']),
    ('//depot/docs/readme.txt', 'readme.txt', 1, 'text', None),
    ('//depot/art/banner.tif', 'banner.tif', 2, 'binary',
     ['-size', '2000x500', 'gradient:white-seagreen']),
    ('//depot/art/icon.bmp', 'icon.bmp', 2, 'binary', ['-size', '64x64', 'xc:gold']),
    ('//depot/art/photo.webp', 'photo.webp', 2, 'binary', ['logo:', '-resize', '1200x900']),
    ('//depot/art/broken.png', 'broken.png', 2, 'binary', None),
    ('//depot/art/logo @#%* v2.png', 'odd.png', 3, 'binary',
     ['-size', '500x500', 'radial-gradient:yellow-purple']),
    ('//depot/art/sky.png', 'sky-2.png', 3, 'binary',
     ['-size', '1200x1600', 'gradient:pink-indigo']),
]

def prepare():
    depot = {}
    for path, name, change, kind, how in DEMO:
        local = os.path.join(images, name)
        if name == 'readme.txt':
            with open(local, 'w') as f:
                f.write('notes that are not a picture\n')
        elif name == 'broken.png':
            # A whole PNG whose header chunk's CRC is wrong.
            magick('-size', '300x200', 'gradient:red-black', local)
            with open(local, 'r+b') as f:
                f.seek(29)
                crc = f.read(4)
                f.seek(29)
                f.write(bytes(b ^ 0xff for b in crc))
        else:
            magick(*how, local)
        revs = depot.setdefault(escape(path), {'revs': []})['revs']
        revs.append({'file': local, 'type': kind, 'change': change})
    ticket = secrets.token_hex(16).upper()
    with open(os.path.join(demo, 'ticket'), 'w') as f:
        f.write(ticket)
    hostname = os.uname().nodename
    save('scenario.json', {
        'depot': depot,
        'protocol': [['server2', '50']],
        'print': {'header': 'message'},
        'login': {'ticket': ticket},
        'info': {'userName': user, 'clientName': client, 'clientHost': hostname,
                 'serverDate': '2024/03/01 10:00:00 +0000 UTC', 'caseHandling': 'sensitive'},
        'specs': {'client': {client: {'Client': client,
                                      'Root': os.path.join(demo, 'workspace'),
                                      'View0': '//depot/... //%s/...' % client}}},
        'dump': os.path.join(demo, 'stored.json'),
        'inbox': os.path.join(demo, 'inbox.json'),
    })

def configure(port, poll):
    address = '127.0.0.1:%s' % port
    # The ticket of the address the daemon connects to (it never logs in).
    tickets = os.path.join(demo, 'home', '.zvtickets')
    with open(os.open(tickets, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 'w') as f:
        f.write('%s=%s:%s\n' % (address, user, open(os.path.join(demo, 'ticket')).read()))
    save('home/thumbconfig.json', {'settings': {
        'pollInterval': int(poll),
        'connection': {'port': address, 'user': user, 'client': client}}})

# The depot's revisions by change: [(escaped path, rev)].
def changes(depot):
    found = {}
    for path, entry in depot.items():
        for number, rev in enumerate(entry['revs'], 1):
            found.setdefault(rev['change'], []).append((path, number))
    return found

def thumb_name(path, rev):
    base = path.rsplit('/', 1)[-1]
    return '%s-%d.png' % (base.replace('.', '-'), rev)

# Every stored "thumb" into thumbs/, its size read back with identify.
def write_thumbs(stored):
    written = {}
    for key, attrs in stored.get('attributes', {}).items():
        if 'thumb' not in attrs:
            continue
        path, rev = key.rsplit('#', 1)
        name = os.path.join(demo, 'thumbs', thumb_name(path, int(rev)))
        if not os.path.exists(name):
            with open(name, 'wb') as f:
                f.write(bytes.fromhex(attrs['thumb']))
        written[(path, int(rev))] = name
    sizes = {}
    if written:
        out = subprocess.run(['identify', '-format', '%i|%m %wx%h\n'] + sorted(written.values()),
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            name, _, what = line.rpartition('|')
            sizes[name] = what
    return {k: sizes.get(v, 'unreadable') for k, v in written.items()}

# What the daemon's log says about a file: its reports name it by its command
# form ("//depot/...#rev") or by the local file it was printed to, which the
# log's "print -o <local> <file>" line ties to it. Command log items (a
# "[...]" after the prefix) are left out.
def reasons(path, rev, log):
    text = '%s#%d' % (path, rev)
    names = [text]
    bodies = []
    for line in log:
        # The prefix is "<thread> <time> "; the daemon's text follows.
        parts = line.split(' ', 2)
        body = parts[2] if len(parts) == 3 else line
        printed = re.match(r'\[[^]]*\] print -o (.+) (//.+)$', body)
        if printed and printed.group(2) == text:
            names.append(printed.group(1))
        elif not body.startswith('['):
            bodies.append(body)
    why = []
    for body in bodies:
        if ' byte thumbnail from ' in body or not any(name in body for name in names):
            continue
        for name in names:
            body = body.replace(name, ' ')
        # An image library's words, without the line's "Image reader on".
        body = re.sub(r'^Image reader on\s*:\s*', '', body)
        why.append(' '.join(re.sub(r'\(\s*\)', ' ', body).split()))
    return why

def describe(number, files, sizes, log):
    made, missing = [], []
    for path, rev in files:
        shown = unescape(path).rsplit('/', 1)[-1] + ('#%d' % rev if rev > 1 else '')
        if (path, rev) in sizes:
            made.append('%s %s' % (shown, sizes[(path, rev)].split(' ')[-1]))
        else:
            why = reasons(path, rev, log)
            missing.append('%s (%s)' % (shown, '; '.join('"%s"' % w for w in sorted(set(why)))
                                        if why else 'no log line names it'))
    line = 'change %d: %d file%s; previews: %s' % (number, len(files), 's' if len(files) > 1 else '',
                                                   ', '.join(made) or 'none')
    if missing:
        line += '; none for ' + ', '.join(missing)
    return line

def daemon_log():
    try:
        with open(os.path.join(demo, 'home', '.duvadad', 'duvadad.log'),
                  encoding='utf-8', errors='replace') as f:
            return f.read().splitlines()
    except OSError:
        return []

def summary():
    stored = load('stored.json', {})
    sizes = write_thumbs(stored)
    log = daemon_log()
    for number, files in sorted(changes(load('scenario.json')['depot']).items()):
        print('  ' + describe(number, sorted(files), sizes, log))
    print('run: counter %s = %s; %d previews in build/demo/thumbs/'
          % (counter, stored.get('counters', {}).get(counter, '(not set)'), len(sizes)))

def submit(depot, number):
    kinds = [('png', 'gradient:khaki-teal'), ('jpg', 'plasma:'), ('gif', 'pattern:hexagons'),
             ('tif', 'gradient:salmon-maroon'), ('bmp', 'pattern:bricks'),
             ('webp', 'radial-gradient:white-navy')]
    ext, fill = kinds[number % len(kinds)]
    name = 'shot-%04d.%s' % (number, ext)
    local = os.path.join(images, name)
    magick('-size', '%dx%d' % (400 + 37 * number % 900, 300 + 53 * number % 700), fill, local)
    entry = {'//depot/follow/' + name: {'file': local, 'type': 'binary', 'change': number}}
    save('inbox.json', entry)
    for path, value in entry.items():
        depot.setdefault(path, {'revs': []})['revs'].extend(value['revs'] if 'revs' in value
                                                            else [value])

def follow(every):
    # The script ends the follower with SIGTERM: quietly.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(0))
    depot = load('scenario.json')['depot']
    by_change = changes(depot)
    next_change = max(by_change) + 1
    reported = 0
    submitted = {}
    last_submit = time.monotonic()
    try:
        while True:
            stored = load('stored.json', {})
            done = int(stored.get('counters', {}).get(counter, '1') or 1) - 1
            if done > reported:
                sizes = write_thumbs(stored)
                log = daemon_log()
                by_change = changes(depot)
                for number in range(reported + 1, done + 1):
                    files = sorted(by_change.get(number, []))
                    line = describe(number, files, sizes, log)
                    # The daemon writes a change's lines before its counter,
                    # but give a line still on its way a few seconds.
                    waited = 0
                    while 'no log line names it' in line and waited < 15:
                        time.sleep(0.2)
                        waited += 1
                        log = daemon_log()
                        line = describe(number, files, sizes, log)
                    if number in submitted:
                        line += ' (%.1f s after its submission)' % (time.monotonic()
                                                                    - submitted[number])
                    print('  ' + line, flush=True)
                reported = done
            if time.monotonic() - last_submit >= every and not os.path.exists(
                    os.path.join(demo, 'inbox.json')):
                submit(depot, next_change)
                submitted[next_change] = time.monotonic()
                print('run: submitted change %d' % next_change, flush=True)
                next_change += 1
                last_submit = time.monotonic()
            time.sleep(0.2)
    except KeyboardInterrupt:
        pass

step = sys.argv[1]
if step == 'prepare':
    prepare()
elif step == 'configure':
    configure(sys.argv[3], sys.argv[4])
elif step == 'summary':
    summary()
elif step == 'follow':
    follow(float(sys.argv[3]))
EOF

echo "run: making the demo depot in build/demo (3 changes: PNG, JPEG, GIF, TIFF, BMP, WebP," \
    "a PNG with a bad CRC, a text file, \"logo @#%* v2.png\")"
python3 "$helper" prepare "$demo"

server_pid=""
daemon_pid=""
cleanup() {
    if [ -n "$daemon_pid" ]; then
        kill -TERM "$daemon_pid" 2>/dev/null || true
        wait "$daemon_pid" 2>/dev/null || true
        daemon_pid=""
    fi
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

lifetime=600
[ "$follow" -eq 1 ] && lifetime=86400
python3 "$server" --port 0 --port-file "$demo/port" --log "$demo/server.log" \
    --script "$demo/scenario.json" --lifetime "$lifetime" >/dev/null 2>"$demo/server.err" &
server_pid=$!
tries=0
while [ ! -s "$demo/port" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$server_pid" 2>/dev/null; then
        cat "$demo/server.err" >&2
        echo "run: the test server did not start" >&2
        exit 1
    fi
    sleep 0.05
done
port=$(awk '/^port/ {print $2}' "$demo/port")
echo "run: test server on 127.0.0.1:$port (login by ticket, workspace demo-ws of user demo)"

poll=1
[ "$follow" -eq 1 ] && poll=2
python3 "$helper" configure "$demo" "$port" "$poll"

# The daemon's environment: its own home (ticket file, settings folder with
# its log), its own temporary files, and none of the caller's client settings.
for name in $(env | sed -n 's/^\(ZV[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$name"; done
export HOME="$demo/home" TMPDIR="$demo/tmp" XDG_CONFIG_HOME="$demo/home/.config"
export ZVTICKETS="$demo/home/.zvtickets" ZVTRUST="$demo/home/.zvtrust"
export ZVENVIRO="$demo/home/.zvenviro"

show_daemon_output() {
    sed 's/^/  duvadad: /' "$demo/duvadad.out"
    sed 's/^/  duvadad (standard error): /' "$demo/duvadad.err"
}

if [ "$follow" -eq 0 ]; then
    echo "run: duvadad -c thumbconfig.json -n 1,head"
    status=0
    (cd "$demo/home" && "$daemon" -c thumbconfig.json -n 1,head) >"$demo/duvadad.out" \
        2>"$demo/duvadad.err" || status=$?
    show_daemon_output
    echo "run: duvadad ended with exit code $status"
    python3 "$helper" summary "$demo"
    echo "run: logs: build/demo/home/.duvadad/duvadad.log, build/demo/server.log"
    exit "$status"
fi

echo "run: duvadad -c thumbconfig.json (polling every 2 s); a new change every 5 s; Ctrl-C stops"
# In a session of its own: Ctrl-C reaches the script, which then sends the
# daemon one SIGTERM (a second stop signal would end it at once). Its output
# files exist before their readers below start.
: >"$demo/duvadad.out"
: >"$demo/duvadad.err"
(cd "$demo/home" && exec setsid "$daemon" -c thumbconfig.json) >"$demo/duvadad.out" \
    2>"$demo/duvadad.err" &
daemon_pid=$!
# The daemon writes each console line at once; shown as it comes (what a
# service's journal would show), not only once the daemon has ended. Each
# reader ends after the daemon, with its last lines.
tail -s 0.2 -n +1 -f --pid="$daemon_pid" "$demo/duvadad.out" | sed -u 's/^/  duvadad: /' &
out_reader=$!
tail -s 0.2 -n +1 -f --pid="$daemon_pid" "$demo/duvadad.err" |
    sed -u 's/^/  duvadad (standard error): /' &
err_reader=$!
# Ctrl-C (or SIGTERM) ends the follower, then the daemon and the server.
follower_pid=""
stop_following() {
    if [ -n "$follower_pid" ]; then kill -TERM "$follower_pid" 2>/dev/null || true; fi
}
trap stop_following INT TERM
python3 "$helper" follow "$demo" 5 &
follower_pid=$!
while kill -0 "$follower_pid" 2>/dev/null; do wait "$follower_pid" || true; done
trap 'exit 130' INT
trap 'exit 143' TERM
echo
echo "run: stopping duvadad and the test server"
kill -TERM "$daemon_pid" 2>/dev/null || true
status=0
wait "$daemon_pid" || status=$?
daemon_pid=""
wait "$out_reader" "$err_reader" || true
echo "run: duvadad ended with exit code $status; logs: build/demo/home/.duvadad/duvadad.log," \
    "build/demo/server.log"
