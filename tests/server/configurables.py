"""The test server's "configure" command: the definitions of the server's
configurables and the values set for them, from the scenario's
"configurables" object:

    {"definitions": [{"Configurable": "net.x.N", "ValueType": "INT", ...}],
     "show": [{"Configurable": "a", "Name": "a", "Type": "default",
               "-": "srv1", "Value": "3"}],
     "any": [{"Name": "b", "ServerName": "any", "Value": "7"}],
     "servers": {"srv1": [{"Name": "net.x.2", "ServerName": "srv1",
                           "Value": "9"}]}}

- "configure help": one record per definition (the definitions listing);
- "configure show": the connected server's values ("show");
- "configure show any": the values set for every server ("any");
- "configure show <serverId>": the values set for that server
  ("servers"; a server the scenario does not name has none).

Records go out as tagged records with their fields as given; without tags
each is one info line "<name>=<value>".  Any other form is refused with a
usage error.  Failures of one form come from the "failures" rules, with a
"match" on the arguments ("show any").
"""

from listings import positional, send_rows


def rows_for(conn, args):
    """The records that answer the arguments, or None for a form the
    command does not know."""
    data = conn.scenario.data.get('configurables', {})
    if args == ['help']:
        return data.get('definitions', [])
    if args == ['show']:
        return data.get('show', [])
    if args == ['show', 'any']:
        return data.get('any', [])
    if len(args) == 2 and args[0] == 'show':
        return data.get('servers', {}).get(args[1], [])
    return None


def configure_command(conn, pairs):
    args = positional(pairs)
    rows = rows_for(conn, args)
    if rows is None:
        conn.call('client-Message', [(b'code0', str((3 << 28) | 1).encode()),
                                     (b'fmt0', b'Usage: configure help | show [any | serverId]')])
        return
    send_rows(conn, pairs, rows, lambda r: '%s=%s' % (
        r.get('Name', r.get('Configurable', '')), r.get('Value', r.get('DefaultValue', ''))))


COMMANDS = {'configure': configure_command}
