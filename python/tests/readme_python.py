# SPDX-License-Identifier: MIT
"""Writes the Python examples of a Markdown document into a folder, one file each, for mypy:
the code of each `python3 << 'EOF'` command of a console block (its lines after "> ", up to
"> EOF") and each block fenced as python. Prints the names of the files written.

    python3 readme_python.py DOCUMENT FOLDER
"""
import sys
from pathlib import Path


def examples(lines):
    """The code of each example, in the order of the document."""
    code = None
    fence = None
    for line in lines:
        if fence == "python":
            if line.startswith("```"):
                yield "\n".join(code) + "\n"
                code, fence = None, None
            else:
                code.append(line)
        elif code is not None:  # a heredoc of python3 in a console block
            if line == "> EOF":
                yield "\n".join(code) + "\n"
                code = None
            elif line.startswith("> "):
                code.append(line[2:])
            else:
                code = None  # not closed as the examples are: not Python of ours
        elif line.startswith("```"):
            # A fence opens a block, with its language, or closes the open one.
            fence = (line[3:].strip() or "plain") if fence is None else None
            if fence == "python":
                code = []
        elif fence == "console" and line.startswith("$ python3 << 'EOF'"):
            code = []


def main():
    document, folder = Path(sys.argv[1]), Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for number, code in enumerate(examples(document.read_text(encoding="utf-8").splitlines()), 1):
        path = folder / f"example_{number}.py"
        path.write_text(code, encoding="utf-8")
        print(path)


if __name__ == "__main__":
    main()
