#!/usr/bin/env python3
"""scripts/check-layers against breaches put into a scratch copy of the tree, and against the
tree itself.   check_layers.py SOURCE_DIR BUILD_DIR   (BUILD_DIR: the tree's configured build)"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = (os.path.realpath(p) for p in sys.argv[1:3])
del sys.argv[1:3]


def check(top, *args):
    return subprocess.run([sys.executable, os.path.join(top, 'scripts', 'check-layers'), *args],
                          capture_output=True, text=True)


def first_header(top, folder):
    return os.path.relpath(sorted(glob.glob(os.path.join(top, folder, '*.h')))[0], top)


class CheckLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix='check-layers-')
        cls.top = os.path.join(cls.scratch.name, 'tree')

        def leave_out(directory, names):
            # Hidden files, build trees, the board roots scripts/run makes at the top, and
            # whatever is no file, folder or link (a board root's named pipes and sockets).
            def left_out(name):
                path = os.path.join(directory, name)
                return (name.startswith('.')
                        or os.path.exists(os.path.join(path, 'CMakeCache.txt'))
                        or (directory == SOURCE and name.startswith('boardroot'))
                        or not (os.path.islink(path) or os.path.isfile(path)
                                or os.path.isdir(path)))
            return [n for n in names if left_out(n)]
        shutil.copytree(SOURCE, cls.top, ignore=leave_out, symlinks=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_tree_keeps_its_layers(self):
        result = check(SOURCE, '--build', BUILD)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_include_breaches(self):
        # (what, new source, its include line, the problem reported)
        screen = first_header(self.top, 'gui/source')
        toolkit = first_header(self.top, 'gui/toolkit')
        commands = first_header(self.top, 'commands')
        engine = first_header(self.top, 'engine')
        cases = [
            ('a screen includes another', 'gui/program/Breach.cpp', f'#include "{screen}"',
             'gui/program/Breach.cpp: includes ' + screen + ': gui/program may not use gui/source'),
            ('a tool includes the toolkit', 'tools/hwmaint/Breach.cpp', f'#include "{toolkit}"',
             'tools/hwmaint may not use gui/toolkit'),
            ('angle brackets, upward', 'engine/Breach.h', f'#  include <{commands}>',
             f'engine/Breach.h: includes {commands}: engine may not use commands'),
            ('../, upward', 'network/sub/Breach.cpp', f'#include "../../{engine}"',
             f'includes ../../{engine} ({engine}): network may not use engine'),
            ('an absolute path, upward', 'ioc/Breach.cpp', f'#include "{self.top}/{engine}"',
             f'includes {self.top}/{engine} ({engine}): ioc may not use engine'),
            ('a new folder', 'extra/Breach.cpp', '#include "platform/BoardPath.h"',
             'extra/Breach.cpp: its folder has no row'),
        ]
        self.assertEqual(check(self.top, '--only', 'includes').returncode, 0)
        for what, source, line, problem in cases:
            with self.subTest(what):
                path = os.path.join(self.top, source)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(f'// a breach\n{line}\n')
                try:
                    result = check(self.top, '--only', 'includes')
                finally:
                    os.remove(path)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(problem, result.stderr)

    def test_link_breaches_stop_the_configuration(self):
        # (folder, lines added to its CMakeLists.txt, the problem reported)
        cases = [
            ('engine', 'set(upper commands)\ntarget_link_libraries(engine PUBLIC ${upper})',
             'engine (engine) links commands (commands): engine may not use commands'),
            ('bringup', 'set(panel guisource)\ntarget_link_libraries(vek-remote PRIVATE ${panel})',
             'vek-remote (bringup) links guisource (gui/source): bringup may not use gui/source'),
            ('bringup', 'set(look Qt::Widgets)\ntarget_link_libraries(bringup PRIVATE ${look})',
             'bringup (bringup) links Qt::Widgets, and with it Qt5::Gui, Qt5::Widgets: bringup may '
             'link no widget library'),
            # An include path into a folder would let a header in by its bare name.
            ('tools/hwmaint', 'target_include_directories(hwmaintlib PRIVATE '
             '${CMAKE_SOURCE_DIR}/gui/toolkit)',
             'hwmaintlib (tools/hwmaint) takes headers from gui/toolkit: include paths start at '
             'the root'),
        ]
        for folder, lines, _ in cases:
            with open(os.path.join(self.top, folder, 'CMakeLists.txt'), 'a') as f:
                f.write(f'\n{lines}\n')
        build = os.path.join(self.scratch.name, 'build')
        generator = ['-G', 'Ninja'] if shutil.which('ninja') else []
        configure = subprocess.run(
            ['cmake', '-S', self.top, '-B', build, *generator, '-DVEK_TESTS=OFF', '-DVEK_BENCH=OFF'],
            capture_output=True, text=True)
        result = check(self.top, '--build', build, '--only', 'links')
        for folder, _, problem in cases:
            with self.subTest(problem):
                self.assertNotEqual(configure.returncode, 0)
                self.assertIn(problem, ' '.join(configure.stderr.split()))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(problem, result.stderr)


if __name__ == '__main__':
    unittest.main(verbosity=2)
