# Stands in for the toolbox: prints each call with its arguments, one line per call, as the Matlab stub does.


def _word(value):
    return value if isinstance(value, str) else '%.9g' % value


def _printer(*prefix):
    return lambda *args: print(' '.join(_word(a) for a in prefix + args))


class _Module:
    def __getattr__(self, name):
        return _printer(name, 'module')


class qoDAQServer:
    def __init__(self, host, port):
        _printer('connect')(host, port)

    def __getattr__(self, name):
        call = _printer(name)

        def module_or_call(*args):
            call(*args)
            return _Module()
        return module_or_call
