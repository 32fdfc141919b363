"""The README and the documents of docs/ show the example programs exactly:
each code block that follows a line "<!-- example: PATH -->" equals the file
PATH, every example is shown somewhere, and the README shows the C one and
the CMake project."""
import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1])
documents = [source / "README.md", *sorted((source / "docs").glob("*.md"))]
shown = []  # (document, path, code)
for document in documents:
    for path, code in re.findall(r"<!-- example: (\S+) -->\n```\w*\n(.*?)```\n",
                                 document.read_text(), re.S):
        shown.append((document.relative_to(source), path, code))
paths = sorted(path for _, path, _ in shown)
examples = [*(source / "examples").glob("*.c"), *(source / "examples").glob("*.cpp"),
            source / "examples" / "CMakeLists.txt"]
wanted = sorted(str(p.relative_to(source)) for p in examples)
if paths != wanted:
    sys.exit(f"the documents show {paths}, the examples are {wanted}")
in_readme = {path for document, path, _ in shown if document == pathlib.Path("README.md")}
for path in ("examples/read_bmp.c", "examples/CMakeLists.txt"):
    if path not in in_readme:
        sys.exit(f"the README does not show {path}")
for document, path, code in shown:
    if code != (source / path).read_text():
        sys.exit(f"the copy of {path} in {document} differs from the file")
print(f"{len(shown)} examples shown as they are")
