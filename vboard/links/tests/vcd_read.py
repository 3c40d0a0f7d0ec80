"""A small reader of value change dumps, independent of the board's writer:
returns the declared variables and, for each, its list of (time, value)."""
import sys


def read_vcd(path):
    variables = {}  # code -> (kind, name)
    changes = {}    # name -> [(time, value)]
    timescale = None
    time = 0
    with open(path) as f:
        tokens = f.read().split()
    i = 0
    while i < len(tokens):
        token = tokens[i]
        if token == "$timescale":
            j = tokens.index("$end", i)
            timescale = "".join(tokens[i + 1:j])
            i = j + 1
        elif token == "$var":
            kind, width, code, name = tokens[i + 1:i + 5]
            variables[code] = (kind, name)
            changes[name] = []
            i = tokens.index("$end", i) + 1
        elif token in ("$date", "$version", "$comment", "$scope", "$upscope", "$enddefinitions"):
            i = tokens.index("$end", i) + 1
        elif token in ("$dumpvars", "$end"):
            i += 1
        elif token.startswith("#"):
            new_time = int(token[1:])
            if new_time < time:
                raise ValueError(f"time runs backwards at {token}")
            time = new_time
            i += 1
        elif token[0] in "rR":
            code = tokens[i + 1]
            changes[variables[code][1]].append((time, float(token[1:])))
            i += 2
        elif token[0] in "bB":
            code = tokens[i + 1]
            bits = token[1:]
            changes[variables[code][1]].append((time, bits.lower() if bits.lower() in ("x", "z") else int(bits, 2)))
            i += 2
        elif token[0] in "01xXzZ":
            code = token[1:]
            changes[variables[code][1]].append((time, token[0]))
            i += 1
        else:
            raise ValueError(f"unexpected token {token!r}")
    return timescale, {name: kind for kind, name in variables.values()}, changes


if __name__ == "__main__":
    timescale, kinds, changes = read_vcd(sys.argv[1])
    print("timescale", timescale)
    for name, values in changes.items():
        print(kinds[name], name, len(values), values[:3], values[-1:] if values else "")
