"""The shell's own names and versions, read from src/common/settings.h, so the bundle tests
compare what was built with what the sources say instead of a copy of it."""

import pathlib
import re


def setting(source, name):
    """The value of `constexpr std::string_view <name>` in the checkout at `source`."""
    text = (pathlib.Path(source) / "src/common/settings.h").read_text()
    m = re.search(r'constexpr std::string_view %s = "([^"]*)";' % name, text)
    if not m:
        raise AssertionError("no %s in settings.h" % name)
    return m.group(1)
