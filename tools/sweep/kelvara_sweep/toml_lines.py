"""Where a key of a TOML file stands: tomllib gives values without positions,
so a refusal finds its line again in the text (tables by their header, keys by
their assignment inside the table, keys of inline tables on the line that
holds them)."""
import re

_HEADER = re.compile(r'^\s*\[\s*([A-Za-z0-9_."-]+)\s*\]\s*(#.*)?$')


def _key_pattern(key):
    return re.compile(r'^\s*(?:"%s"|%s)\s*=' % (re.escape(key), re.escape(key)))


class Lines:
    def __init__(self, text):
        self._lines = text.splitlines()

    def of_table(self, table):
        for number, line in enumerate(self._lines, 1):
            match = _HEADER.match(line)
            if match and match.group(1).replace('"', "") == table:
                return number
        return 1

    def of_key(self, table, key, inner=None):
        """The line of `key` in `[table]` (table None: before any header); with
        `inner`, the line within that value where `inner =` is written."""
        section = self._section(f"{table}.{key}" if table else key)
        if section:
            header, end = section
            return self._inner_line(header, inner, end) if inner else header
        pattern = _key_pattern(key)
        current = None
        for number, line in enumerate(self._lines, 1):
            match = _HEADER.match(line)
            if match:
                current = match.group(1).replace('"', "")
                continue
            if current == table and pattern.match(line):
                if inner is None:
                    return number
                return self._inner_line(number, inner)
        # A dotted key (param.name = ...) before or outside the table.
        dotted = re.compile(r'^\s*%s\s*\.\s*%s\s*=' % (re.escape(table or ""), re.escape(key)))
        for number, line in enumerate(self._lines, 1):
            if dotted.match(line):
                return number
        return self.of_table(table) if table else 1

    @property
    def last(self):
        return max(len(self._lines), 1)

    def _section(self, name):
        """The lines of the table [name]: its header and its last line."""
        start = None
        for number, line in enumerate(self._lines, 1):
            match = _HEADER.match(line)
            if match and start is not None:
                return start, number - 1
            if match and match.group(1).replace('"', "") == name:
                start = number
        return (start, len(self._lines)) if start is not None else None

    def _inner_line(self, start, inner, end=None):
        pattern = re.compile(r'\b%s\s*=' % re.escape(inner))
        end = min(start + 20, len(self._lines)) if end is None else end
        for number in range(start, end + 1):
            if pattern.search(self._lines[number - 1]):
                return number
        return start
