#!/usr/bin/env python3
"""Shows that check_throws.py passes typed throws and catches planted plain runtime_errors."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check_throws.py")
sys.path.insert(0, HERE)
import check_throws  # noqa: E402
from source_tree import run_script, write  # noqa: E402


def run(root):
    return run_script(SCRIPT, root)


# Typed throws, runtime_error where it throws nothing, and platform's own system errors.
GOOD = {
    "spreadsheet/core/exceptions.h": (
        "class SpreadsheetException : public std::runtime_error {\n"
        "  SpreadsheetException(const std::string& m) : std::runtime_error(m) {}\n"
        "};\n"),
    "spreadsheet/io/csv.cpp": (
        'void f() { throw FileException("Cannot read file: x"); }\n'
        "// Fails with a std::runtime_error the caller turns into a Result;\n"
        "// throw std::runtime_error(\"in a comment\") is no throw.\n"
        "/* throw std::runtime_error(\"nor here\"); */\n"
        'const char* k = "throw std::runtime_error(text)";\n'
        "void g() { try { h(); } catch (const std::runtime_error& e) { throw; } }\n"),
    "c_api/exports.cpp": "int ss_f() { throw InvalidValueException(\"bad\"); }\n",
    "platform/files.cpp": 'void f() { throw std::runtime_error("platform is not checked"); }\n',
    "frontend/window/main.cpp": 'void f() { throw std::runtime_error("nor the front-end"); }\n',
}

# (file, line appended, spelled) : one plain throw each, in the forms the engine has used.
PLANTED = [
    ("spreadsheet/io/csv.cpp", 'void p() { throw std::runtime_error("Cannot read"); }',
     "throw std::runtime_error"),
    ("spreadsheet/services/indexing/index.h", "  throw std::runtime_error{text};", "runtime_error{"),
    ("spreadsheet/api/facade.cpp", "  throw runtime_error(text);", "throw runtime_error("),
    ("c_api/exports.cpp", "  throw   std :: runtime_error (x);", "std :: runtime_error"),
    ("spreadsheet/services/persistence/zip.cpp",
     "std::runtime_error tooLarge() { return std::runtime_error(\"too large\"); }",
     "return std::runtime_error"),
]


class CheckThrowsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tablarium-throws-")
        self.addCleanup(shutil.rmtree, self.root)
        for rel, text in GOOD.items():
            write(self.root, rel, text)

    def test_typed_throws_comments_and_other_folders_pass(self):
        self.assertEqual(run(self.root), (0, []))

    def test_each_planted_throw_is_reported_with_its_line(self):
        for rel, line, spelled in PLANTED:
            with self.subTest(file=rel, line=line):
                path = os.path.join(self.root, rel)
                before = ""
                if os.path.exists(path):
                    with open(path, encoding="utf-8") as f:
                        before = f.read()
                write(self.root, rel, before + "\n" + line + "\n")
                code, lines = run(self.root)
                write(self.root, rel, before)
                number = before.count("\n") + 2
                self.assertEqual(code, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(f"{rel}:{number}: "), lines[0])
                self.assertIn(spelled, lines[0])

    def test_a_file_may_keep_the_throws_it_is_allowed_and_no_more(self):
        rel = "spreadsheet/io/csv.cpp"
        with open(os.path.join(self.root, rel), encoding="utf-8") as f:
            before = f.read()
        write(self.root, rel, before + "void a() { throw std::runtime_error(\"a\"); }\n"
              "void b() { throw std::runtime_error(\"b\"); }\n")
        self.assertEqual(check_throws.check(self.root, {rel: 2}), [])
        self.assertEqual(len(check_throws.check(self.root, {rel: 1})), 2)
        self.assertEqual(len(check_throws.check(self.root, {})), 2)


if __name__ == "__main__":
    unittest.main()
