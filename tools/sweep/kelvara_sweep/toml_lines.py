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

    def _inner_line(self, start, inner):
        pattern = re.compile(r'\b%s\s*=' % re.escape(inner))
        for number in range(start, min(start + 20, len(self._lines)) + 1):
            if pattern.search(self._lines[number - 1]):
                return number
        return start
