#!/usr/bin/env python3
# Writes support/longoptiontable.inc, the rows of the shared table of long
# command-line options (support/longoptiontable.h), one row a line:
#     QUARNEL_LONG_OPTION("name", code, letter, kind, help)
#
# The names are kept in table order.  Rows whose code, letter, kind or help
# the option parser's users rely on (the trust command's rows and the other
# rows quoted below) carry them as given; the other rows carry a unique code
# and otherwise stay plain flags without a letter or help until a command
# of ours needs them.  Codes: a row in LETTER_CODED is coded by its letter's
# character code; every other row without a code of its own takes the next
# free code of 1001-1243 and then of 2001-2105, in table order.
#
# Run from the repository root: python3 scripts/longoptiontable.py

NAMES = """change port user client preview delete force added input output max
quiet short long all filetype stream shelf diff-flags tags filter parent
inherited shelved show-time brief status client host password charset
command-charset variable help version batchsize blocksize message-type xargs
exclusive progress compress downgrade directory retries no-ignore central-only
replica-only branch reverse full-branch status type update original new-user
template switch temporary owner administrator global type virtual client label
summary global human human-1000 omit-lazy leave-keywords leave-keywords file
input-file archive unload unload-limit exists content omit-promoted omit-moved
keep-client file-charset virtual generate configure usage job expression
no-case-expression increment fix-status replace shelve-options submit-options
shelf reopen description date tamper-check backgroundXfer stream erase
unchanged depot keep-head purge force-text binary-as-text bypass-flow
show-change follow-branch follow-integ source-file output-flags resolve-flags
accept-flags integ-flags delete-flags restrict-flags sort-flags force-flag
use-list publish safe group user owner verbose line-number invert-match
files-with-matches files-without-match no-messages fixed-strings basic-regexp
extended-regexp perl-regexp regexp after-context before-context context
ignore-case journal-prefix repeat backoff archive-data status status
local-journal journal-position serverid exclude-tables file revision append
sequence counter host print start encoded log compress-ckp spec max-access
group show-files name value propagating storage add edit delete type modtime
local output-base system service histogram table-not-unlocked table
all-clients size transfer update verify no-archive serverid unified
preview-noncontent estimates locked unload-all keep-have yes no value
replacement rebuild equal attribute-pattern diff-list-flag arguments
environment status all-users promote test active groups users create
create-strict update delete create list mainline movechanges
replication-status depot-type global users tab force-delete rename retry type
user owner repo depot reference permission yes quiesce-wait force
ignore-master require-master yes serverid quiesce-wait verification install
start target interval wait missing-interval missing-wait missing-count local
autoreload interval-ms threshold dated-earlier delete-marker delete-purge
move-topology server-address serverid target-address new-server-address
new-serverid new-target-address creation-date last-seen-date list-addresses
no-rejournal from to parallel parallel pid-file noretransfer forcenoretransfer
durable-only non-acknowledging bypass-exclusive-lock retain-lbr-revisions java
batch enable-dvcs-triggers convert-dravel-comments remote me aliases field
atomic client-type color show-files discard-archives remote-user
ignore-changeview mirror daemonsafe trigger ignore-have graph-only no-graph
min-size max-size name-only no-ff ff-only exists repo target squash
allow-empty create-index drop-index first-parent index graph one-parent
oneline no-abbrev merges sample undo parent-number package script
script-MaxMem script-MaxTime script-enable-debug path no-sync no-script
script-lang script-lang-version into-only script-api-version run
show-mem-info repair delete sign cert comment allow-unsigned inherit
noinherit source-comments parentview allow-unrelated only show-realtime
purged-only viewmatch obliterate offset size compressed pre-failback
post-failback streamviews use-stream-change stream nostream
preserve-change-numbers limit type result jnum jfield control-tweaks
cache-purge iteration""".split()

# Rows coded by their letter (28): (name, occurrence) -> letter.
LETTER_CODED = {
    ("change", 1): "c", ("port", 1): "p", ("user", 1): "u", ("preview", 1): "n",
    ("delete", 1): "d", ("force", 1): "f", ("input", 1): "i", ("output", 1): "o",
    ("max", 1): "m", ("quiet", 1): "q", ("short", 1): "s", ("long", 1): "l",
    ("all", 1): "a", ("filetype", 1): "t", ("stream", 1): "S", ("tags", 1): "T",
    ("filter", 1): "F", ("parent", 1): "P", ("brief", 1): "b", ("charset", 1): "C",
    ("command-charset", 1): "Q", ("variable", 1): "v", ("help", 1): "h",
    ("version", 1): "V", ("xargs", 1): "x", ("compress", 1): "z",
    ("directory", 1): "D", ("branch", 1): "B",
}

# Rows with a code of their own: (name, occurrence) -> (code, letter).
CODED = {
    ("client", 1): (1002, "c"), ("client", 2): (1006, "C"), ("client", 3): (1051, "C"),
    ("progress", 1): (1018, "I"), ("tab", 1): (1199, "T"),
    ("status", 5): (1121, "l"), ("yes", 1): (1171, "y"), ("no", 1): (1172, "n"),
    ("value", 2): (1173, "i"), ("replacement", 1): (1174, "r"),
    ("pid-file", 1): (2007, None), ("oneline", 1): (2051, None),
    ("script", 1): (2059, None), ("run", 1): (2070, None),
    ("use-stream-change", 1): (2094, None),
}

# Argument kinds other than flag: (name, occurrence) -> kind.
KINDS = {
    ("change", 1): ":", ("port", 1): ":", ("user", 1): ":", ("client", 1): ":",
    ("max", 1): "#", ("value", 2): ":", ("script", 1): "$", ("run", 1): "$",
    ("progress", 1): "?", ("tab", 1): "?", ("pid-file", 1): "?",
    ("oneline", 1): "?", ("use-stream-change", 1): "?",
}

# Help messages (names in support/msgcatalog.h's MsgSupp).
HELP = {
    ("change", 1): "HelpChange", ("max", 1): "HelpMax", ("tab", 1): "HelpTab",
    ("use-stream-change", 1): "HelpUseStreamChange",
    ("value", 2): "HelpValue", ("delete", 1): "HelpDelete",
    ("status", 5): "HelpStatus", ("yes", 1): "HelpYes", ("force", 1): "HelpForce",
    ("no", 1): "HelpNo", ("replacement", 1): "HelpReplacement",
    ("create-strict", 1): "CreateStrictCCreatesNew",
    ("iteration", 1): "IterationConfigHistoryIteration",
}
LETTERS_OF_HELPED = {("create-strict", 1): "C"}


def main():
    assert len(NAMES) == 375, len(NAMES)
    seen = {}
    keys = []
    for name in NAMES:
        seen[name] = seen.get(name, 0) + 1
        keys.append((name, seen[name]))
    for table in (LETTER_CODED, CODED, KINDS, HELP):
        for key in table:
            assert key in keys, key
    taken = {code for code, _ in CODED.values()}
    pool = [c for c in list(range(1001, 1244)) + list(range(2001, 2106)) if c not in taken]
    rows = []
    for key in keys:
        if key in LETTER_CODED:
            letter = LETTER_CODED[key]
            code = ord(letter)
        elif key in CODED:
            code, letter = CODED[key]
        else:
            code, letter = pool.pop(0), LETTERS_OF_HELPED.get(key)
        kind = KINDS.get(key, "0")
        kind_text = "0" if kind == "0" else "'%s'" % kind
        letter_text = "'%s'" % letter if letter else "0"
        help_text = "&MsgSupp::" + HELP[key] if key in HELP else "nullptr"
        rows.append('QUARNEL_LONG_OPTION("%s", %d, %s, %s, %s)' %
                    (key[0], code, letter_text, kind_text, help_text))
    codes = [int(r.split(", ")[1]) for r in rows]
    assert len(set(codes)) == len(codes)
    with open("support/longoptiontable.inc", "w") as out:
        out.write("// Generated by scripts/longoptiontable.py: the rows of the long-option\n"
                  "// table in table order (name, code, letter, kind, help).\n")
        for r in rows:
            out.write(r + "\n")


if __name__ == "__main__":
    main()
