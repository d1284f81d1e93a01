"""In-memory depot and the commands that deliver its files to the client."""

COMMANDS = {}


class Depot:
    @staticmethod
    def load(path):
        return None

    @staticmethod
    def from_json(data):
        return None


def deliver_files(conn, spec):
    raise ValueError('no depot support yet')


def login_challenge(conn, spec):
    raise ValueError('no login support yet')
