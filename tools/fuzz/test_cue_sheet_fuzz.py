#!/usr/bin/env python3
"""The CUE sheet fuzzing script keeps its scratch files inside the work folder
it is given and removes them when it ends (run by ctest; needs clang with
libFuzzer and libcdio's development files, else skipped)."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "cue_sheet_fuzz.sh")


def can_build():
    if not shutil.which("clang++") or not shutil.which("pkg-config"):
        return False
    if subprocess.run(["pkg-config", "--exists", "libcdio"]).returncode != 0:
        return False
    with tempfile.TemporaryDirectory(prefix="nw-fuzz-probe-") as probe:
        source = os.path.join(probe, "t.cpp")
        with open(source, "w") as f:
            f.write('extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n')
        built = subprocess.run(["clang++", "-fsanitize=fuzzer", source, "-o", os.path.join(probe, "t")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return built.returncode == 0


@unittest.skipUnless(can_build(), "clang++ with libFuzzer and libcdio are needed")
class CueSheetFuzzScript(unittest.TestCase):
    def test_scratch_files_stay_inside_the_work_folder_and_are_removed(self):
        tmp = tempfile.gettempdir()
        before = set(os.listdir(tmp))
        with tempfile.TemporaryDirectory(prefix="nw-cue-fuzz-work-") as parent:
            for work in (os.path.join(parent, "work"), "relative-work"):
                with self.subTest(work=work):
                    run = subprocess.run(["bash", SCRIPT, work, "2"], cwd=parent, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True)
                    self.assertEqual(run.returncode, 0, run.stdout[-3000:])
                    # The run wrote and read sheets...
                    self.assertRegex(run.stdout, r"cue fuzz: [1-9][0-9]* sheets")
                    # ...and left nothing of them behind, in the work folder or beside it.
                    folder = os.path.join(parent, work)
                    self.assertEqual(sorted(os.listdir(folder)), ["corpus", "cue.dict", "cue_sheet_fuzz", "findings"])
                    self.assertEqual(glob.glob(os.path.join(folder, "**", "*.bin"), recursive=True), [])
            self.assertEqual(sorted(os.listdir(parent)), ["relative-work", "work"])
        made = sorted(name for name in set(os.listdir(tmp)) - before if name.startswith("nw_cue_fuzz"))
        self.assertEqual(made, [], "scratch folders left in " + tmp)


if __name__ == "__main__":
    unittest.main()
