"""The "resolve" step of the test server: a resolve as a server runs it for
one integrated file.  The file is announced first, with the message a
client reads to learn which file and which integration source the merge
is for, and then the step's merge is played (the "merge" step of
merges.py).

    {"resolve": {"localPath": "/ws/a.txt", "fromFile": "//depot/b.txt",
                 "fromRev": "#3,#5", "baseFile": "//depot/b.txt",
                 "baseRev": "#2", "merge": {...}}}

Without "baseFile" the announcement is the one without a base; "form":
"vs" announces a file compared with its source instead.  "severity" gives
the announcement another severity (a warning, to see the client skip).
"""

from merges import merge_step
from messages import error_vars

# Subsystem 6 (the server's data manager) and the sub-codes of the three
# announcements.
SUBSYSTEM = 6
USING_BASE = 425
PLAIN = 327
VS = 325


def announcement(request):
    """The error request (for messages.error_vars) announcing the file."""
    args = {'localPath': request['localPath'], 'fromFile': request['fromFile'],
            'fromRev': request.get('fromRev', '')}
    form = request.get('form')
    if form == 'vs':
        subcode, fmt = VS, '%localPath% - vs %fromFile%%fromRev%'
    elif 'baseFile' in request:
        args['baseFile'] = request['baseFile']
        args['baseRev'] = request.get('baseRev', '')
        subcode = USING_BASE
        fmt = '%localPath% - merging %fromFile%%fromRev% using base %baseFile%%baseRev%'
    else:
        subcode, fmt = PLAIN, '%localPath% - merging %fromFile%%fromRev%'
    return {'fmt': fmt, 'args': args, 'severity': int(request.get('severity', 1)),
            'subsystem': SUBSYSTEM, 'subcode': subcode}


def resolve_step(conn, request):
    conn.call('client-Message', error_vars(announcement(request)))
    conn.note('resolve announced %s' % request['localPath'])
    if 'merge' in request:
        merge_step(conn, request['merge'])
