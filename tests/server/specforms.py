"""The test server's other spec forms: group, user, depot, job, label,
branch, remote, repo and protect, each sent by "<kind> -o [name]" as one
tagged record (or "name value" lines without tags), and their definitions
by "spec -o <kind>" (added to the table of specs.py).

Forms come from the scenario's "specs" object under the kind
({"specs": {"group": {"dev": {"Group": "dev", "Users0": "ann"}}}}); the
protections table is the one form of "protect" ({"specs": {"protect":
{"Protections0": "write user * * //..."}}}). A name the scenario does not
hold gets the default form a server sends for a new spec: its key field
and, for a user, the placeholder fields, but none of the stamps ("Update",
"Access") that say a form exists."""

import depot as depotmod
import specs
from messages import lookup

# The definitions: per field "code name type length option", then the
# words, values and presets lines.
SPEC_FIELDS = {
    'group': ['401 Group word 32 key', '402 MaxResults word 12 optional',
              '403 MaxScanRows word 12 optional', '404 MaxLockTime word 12 optional',
              '410 MaxOpenFiles word 12 optional', '412 MaxMemory word 12 optional',
              '405 Timeout word 12 optional', '409 PasswordTimeout word 12 optional',
              '406 Subgroups wlist 32 optional', '407 Owners wlist 32 optional',
              '408 Users wlist 32 optional', '411 Description text 128 optional'],
    'user': ['651 User word 32 key', '652 Email word 32 required', '653 Update date 20 always',
             '654 Access date 20 always', '655 FullName line 32 required',
             '656 JobView line 64 optional', '658 Reviews wlist 64 optional',
             '659 Type select 10 optional'],
    'depot': ['251 Depot word 32 key', '252 Owner word 32 required', '253 Date date 20 always',
              '254 Description text 128 optional', '255 Type select 10 required',
              '256 Address line 64 optional', '257 Suffix line 64 optional',
              '259 Map line 64 optional'],
    'job': ['101 Job word 32 required', '102 Status select 10 required',
            '103 User word 32 required', '104 Date date 20 always',
            '105 Description text 0 required'],
    'label': ['351 Label word 32 key', '352 Update date 20 always', '353 Access date 20 always',
              '354 Owner word 32 optional', '355 Description text 128 optional',
              '356 Options line 64 optional', '357 Revision word 32 optional',
              '358 View wlist 64 optional'],
    'branch': ['451 Branch word 32 key', '452 Update date 20 always', '453 Access date 20 always',
               '454 Owner word 32 optional', '455 Description text 128 optional',
               '456 Options line 64 optional', '457 View wlist 64 optional'],
    'remote': ['851 RemoteID word 32 key', '852 Address line 64 optional',
               '853 Owner word 32 optional', '854 Update date 20 always',
               '855 Access date 20 always', '856 Options line 64 optional',
               '857 Description text 128 optional', '858 DepotMap wlist 64 optional'],
    'repo': ['1001 Repo word 128 key', '1002 Owner word 32 optional',
             '1003 Created date 20 always', '1004 Pushed date 20 always',
             '1005 Access date 20 always', '1006 Description text 128 optional',
             '1007 DefaultBranch line 32 optional'],
    'protect': ['501 Protections wlist 64 optional'],
}
SPEC_EXTRAS = {
    'group': {},
    'user': {'Values': ['Type standard/operator/service'], 'Presets': ['Type standard']},
    'depot': {'Values': ['Type local/remote/spec/stream/archive/unload/tangent/graph'],
              'Presets': ['Type local']},
    'job': {'Values': ['Status open/suspended/closed'], 'Presets': ['Status open']},
    'label': {'Words': ['View 1']},
    'branch': {'Words': ['View 2']},
    'remote': {'Words': ['DepotMap 2']},
    'repo': {},
    'protect': {'Words': ['Protections 5']},
}
# The key field of each kind.
KEY_FIELDS = {'group': 'Group', 'user': 'User', 'depot': 'Depot', 'job': 'Job',
              'label': 'Label', 'branch': 'Branch', 'remote': 'RemoteID', 'repo': 'Repo',
              'protect': None}


def default_form(kind, name):
    key = KEY_FIELDS[kind]
    if key is None:
        return {}
    form = {key: name}
    if kind == 'user':
        form.update({'Email': '%s@client' % name, 'FullName': name})
    elif kind == 'depot':
        form.update({'Type': 'local', 'Map': '%s/...' % name})
    elif kind == 'job':
        form.update({'Status': 'open', 'Description': '<enter description here>'})
    return form


def form_command(kind):
    def command(conn, pairs):
        args = specs.positional(pairs)
        table = specs.specs(conn).get(kind) or {}
        if KEY_FIELDS[kind] is None:
            form = table
            name = ''
        else:
            names = [a for a in args if not a.startswith('-')]
            name = names[-1] if names else (lookup(pairs, b'user') or b'').decode()
            form = table.get(name) or default_form(kind, name)
        key = KEY_FIELDS[kind] or 'Protections'
        record = [('specdef', '%s;code:%s;rq;;' % (key, SPEC_FIELDS[kind][0].split(' ')[0]))]
        record += list(form.items())
        specs.send_record(conn, pairs, record)
    command.__doc__ = '%s -o [name]: the scenario\'s %s form, else a new one.' % (kind, kind)
    return command


specs.SPEC_FIELDS.update(SPEC_FIELDS)
specs.SPEC_EXTRAS.update(SPEC_EXTRAS)
COMMANDS = {kind: form_command(kind) for kind in SPEC_FIELDS}

depotmod.COMMANDS.update(COMMANDS)
