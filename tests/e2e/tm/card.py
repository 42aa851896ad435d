"""The virtual capture card's file (tests/fakes/mf/README.md), which the
card reads afresh at any time: written beside and renamed over it, so that
no reader sees half of it."""
import os
from pathlib import Path


def write(path, text):
    path = Path(path)
    new = path.with_name(path.name + ".new")
    new.write_text(text, encoding="utf-8")
    os.replace(new, path)
    return path
