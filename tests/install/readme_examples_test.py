"""The README's host section shows the example programs exactly: each code
block that follows a line "<!-- example: PATH -->" equals the file PATH."""
import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1])
readme = (source / "README.md").read_text()
shown = re.findall(r"<!-- example: (\S+) -->\n```\w*\n(.*?)```\n", readme, re.S)
paths = sorted(path for path, _ in shown)
examples = [*(source / "examples").glob("*.cpp"), source / "examples" / "CMakeLists.txt"]
wanted = sorted(str(p.relative_to(source)) for p in examples)
if paths != wanted:
    sys.exit(f"the README shows {paths}, the examples are {wanted}")
for path, code in shown:
    if code != (source / path).read_text():
        sys.exit(f"the README's copy of {path} differs from the file")
print(f"{len(shown)} examples shown as they are")
