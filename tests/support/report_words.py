"""The tools' reports are wrapped to fit 80 columns, so a sentence may be
split over lines: tests that look for what a report says read its words."""

import re


def squeezed(text):
    """text with every run of spaces and newlines made one space."""
    return re.sub(r"[ \n]+", " ", text)
