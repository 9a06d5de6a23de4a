"""Tests of scripts/run-programs-whole: which runs it makes of ctest's listing, and what a run
tells.

    python3 -m unittest discover -s scripts/tests -p 'run_programs_whole_test.py'
"""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "run-programs-whole")


def load_script():
    loader = importlib.machinery.SourceFileLoader("run_programs_whole", SCRIPT)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


whole = load_script()
ROOT = "/checkout"
BUILD = ROOT + "/build/default"


def gtest(program, name, environment=None):
    """A test as gtest_discover_tests lists it."""
    properties = [{"name": "WORKING_DIRECTORY", "value": BUILD}]
    if environment:
        properties.append({"name": "ENVIRONMENT", "value": environment})
    return {"name": name, "command": [program, f"--gtest_filter={name}",
                                      "--gtest_also_run_disabled_tests"],
            "properties": properties}


def check(name, *command):
    """A test that an interpreter runs with arguments of its own."""
    return {"name": name, "command": list(command),
            "properties": [{"name": "WORKING_DIRECTORY", "value": BUILD}]}


class ProgramsOfTheListing(unittest.TestCase):
    def test_each_program_once_and_each_check_with_its_arguments(self):
        unit = BUILD + "/core/core_unit_tests"
        gui = BUILD + "/core/ui/core_ui_gui_tests"
        listing = {"tests": [
            gtest(unit, "Clock.TickCountNeverGoesBack"),
            gtest(gui, "Progress.Cancel", ["QT_QPA_PLATFORM=offscreen"]),
            gtest(unit, "Clock.SecondsSince1970"),
            check("layers.Check", "/usr/bin/python3", ROOT + "/scripts/check-layers"),
            check("layers.CheckerTests", "/usr/bin/python3", "-m", "unittest", "discover",
                  "-s", ROOT + "/scripts/tests", "-p", "check_layers_test.py"),
            # The same check listed twice runs once.
            check("layers.Check", "/usr/bin/python3", ROOT + "/scripts/check-layers"),
            {"name": "broken", "command": []},
        ]}
        found = whole.programs(listing, ROOT)
        self.assertEqual({name: run[0] for name, run in found.items()}, {
            "build/default/core/core_unit_tests": [unit],
            "build/default/core/ui/core_ui_gui_tests": [gui],
            "layers.Check": ["/usr/bin/python3", ROOT + "/scripts/check-layers"],
            "layers.CheckerTests": ["/usr/bin/python3", "-m", "unittest", "discover", "-s",
                                    ROOT + "/scripts/tests", "-p", "check_layers_test.py"],
        })
        for command, directory, _ in found.values():
            self.assertEqual(directory, BUILD)
        self.assertEqual(
            found["build/default/core/ui/core_ui_gui_tests"][2]["QT_QPA_PLATFORM"], "offscreen")

    def test_the_programs_with_most_tests_start_first(self):
        # A long program left for last would run alone at the end while the other jobs idle.
        small = BUILD + "/core/core_unit_tests"
        large = BUILD + "/corvex/ui/corvex_ui_gui_tests"
        middle = BUILD + "/gps/gps_unit_tests"
        listing = {"tests": [
            check("layers.Check", "/usr/bin/python3", ROOT + "/scripts/check-layers"),
            gtest(small, "Clock.TickCountNeverGoesBack"),
            gtest(middle, "Nmea.A"),
            gtest(large, "App.A"),
            gtest(middle, "Nmea.B"),
            gtest(large, "App.B"),
            gtest(large, "App.C"),
            check("layers.CheckerTests", "/usr/bin/python3", "-m", "unittest"),
        ]}
        self.assertEqual(list(whole.programs(listing, ROOT)), [
            "build/default/corvex/ui/corvex_ui_gui_tests",
            "build/default/gps/gps_unit_tests",
            # Equals keep the listing's order.
            "layers.Check",
            "build/default/core/core_unit_tests",
            "layers.CheckerTests",
        ])

    def test_a_program_with_arguments_of_its_own_is_no_googletest_slice(self):
        cases = [
            (["/b/t", "--gtest_filter=A.B", "--gtest_also_run_disabled_tests"], True),
            (["/b/t", "--gtest_filter=A.B"], True),
            (["/b/t"], False),
            (["/usr/bin/python3", "/c/scripts/check-layers"], False),
            (["/b/t", "--gtest_filter=A.B", "--fixture=big"], False),
        ]
        for command, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(whole.is_googletest_slice(command), expected)


class ARun(unittest.TestCase):
    def test_the_outcome_and_output_of_the_command_as_it_stands(self):
        with tempfile.TemporaryDirectory() as directory:
            cases = [
                ("print('ran'); import sys; sys.exit(0)", True, "ran"),
                ("print('checked'); import sys; sys.exit(3)", False, "exit status 3"),
                # Nothing reads the terminal: the input is empty.
                ("import sys; print(repr(sys.stdin.read()))", True, "''"),
            ]
            for code, passed, said in cases:
                with self.subTest(code=code):
                    ok, output = whole.run([sys.executable, "-c", code], directory,
                                           dict(os.environ), 60)
                    self.assertEqual(ok, passed, output)
                    self.assertIn(said, output)


if __name__ == "__main__":
    unittest.main()
