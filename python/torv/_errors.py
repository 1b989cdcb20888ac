"""The exceptions of torv, raised with the texts TORV itself shows."""


class TorvError(Exception):
    """Every error torv raises."""


class OpenError(TorvError):
    """The file cannot be shown: missing, unreadable, empty, 4 GiB or larger."""


class NodeError(TorvError, KeyError):
    """No node has this label (or position)."""

    __str__ = Exception.__str__


class RowError(TorvError, IndexError):
    """No row has this Indx, or the row has no lower list."""


class EditError(TorvError, ValueError):
    """The cell has no field behind it, or the text is empty."""


class SaveError(TorvError, OSError):
    """The file could not be written."""

    __str__ = Exception.__str__


class YaraError(TorvError):
    """The YARA rules could not be used."""
