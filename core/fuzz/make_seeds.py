#!/usr/bin/env python3
"""Makes the fuzz targets' seed corpora from the tests' own fixtures: the string
literals of the named test files (adjacent literals joined, C escapes decoded) and
the fixture files under core/tests/repo/data. Run from the repository root; it
rewrites core/fuzz/corpus/<target>/. Each seed is named by its content's hash."""
import hashlib
import pathlib
import re
import shutil

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT / "core/fuzz/corpus"

# target: (test files whose literals are seeds, fixture globs, how many seeds at most)
SOURCES = {
    "fuzz_highlight": (["core/tests/text/highlight_test.cpp"], [], 120),
    "fuzz_yaml": (["core/tests/base/yaml_test.cpp", "core/tests/repo/frontmatter_test.cpp"], [], 120),
    "fuzz_frontmatter": (["core/tests/repo/frontmatter_test.cpp", "core/tests/repo/status_test.cpp"],
                         ["core/tests/repo/data/create/*.md"], 120),
    "fuzz_names": (["core/tests/repo/items_test.cpp", "core/tests/repo/classify_test.cpp",
                    "core/tests/base/util_test.cpp"], [], 120),
    "fuzz_repo_path": (["core/tests/base/util_test.cpp", "core/tests/repo/path_property_test.cpp"], [], 80),
    "fuzz_folder_kind": (["core/tests/repo/classify_test.cpp"], [], 40),
    "fuzz_line_diff": (["core/tests/text/line_diff_test.cpp"], [], 80),
    "fuzz_toml": (["core/tests/settings/config_test.cpp", "core/tests/settings/repo_prefs_test.cpp"], [], 80),
    "fuzz_mock_script": (["core/tests/ai/mock_test.cpp"], [], 80),
    "fuzz_ai_answers": (["core/tests/ai/models_test.cpp", "core/tests/ai/provider_test.cpp",
                         "core/tests/ai/http_test.cpp"], [], 120),
}

LITERAL = re.compile(r'(?:u8)?"((?:[^"\\\n]|\\.)*)"')
ESCAPE = re.compile(r'\\(x[0-9A-Fa-f]+|[0-7]{1,3}|u[0-9A-Fa-f]{4}|.)')


def decode(body: str) -> bytes:
    out = bytearray()
    pos = 0
    for m in ESCAPE.finditer(body):
        out += body[pos:m.start()].encode()
        e = m.group(1)
        if e[0] == "x":
            out.append(int(e[1:], 16) & 0xFF)
        elif e[0] in "01234567":
            out.append(int(e, 8) & 0xFF)
        elif e[0] == "u":
            out += chr(int(e[1:], 16)).encode()
        else:
            out += {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'"}.get(
                e, e.encode())
        pos = m.end()
    out += body[pos:].encode()
    return bytes(out)


def literals(path: pathlib.Path):
    """The file's string literals; adjacent ones (a literal split over lines) joined."""
    text = path.read_text(encoding="utf-8")
    text = re.sub(r"//[^\n]*", "", text)
    joined = []
    last_end = None
    for m in LITERAL.finditer(text):
        value = decode(m.group(1))
        if last_end is not None and text[last_end:m.start()].strip() == "" and joined:
            joined[-1] += value
        else:
            joined.append(value)
        last_end = m.end()
    return joined


def main():
    for target, (files, globs, limit) in SOURCES.items():
        seeds = []
        for name in files:
            seeds += [s for s in literals(ROOT / name) if len(s) >= 2]
        for pattern in globs:
            seeds += [p.read_bytes() for p in sorted(ROOT.glob(pattern))]
        unique = list(dict.fromkeys(s for s in seeds if len(s) <= 4096))
        # Longer literals first: they are the documents; the short ones are names and keys.
        unique.sort(key=len, reverse=True)
        folder = CORPUS / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for s in unique[:limit]:
            (folder / hashlib.sha1(s).hexdigest()[:16]).write_bytes(s)
        print(f"{target}: {min(limit, len(unique))} seeds")


if __name__ == "__main__":
    main()
