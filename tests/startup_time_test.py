#!/usr/bin/env python3
"""The start-up of a test program, which every one of its ctest tests pays once more: the
processor time (user and system, the emulator's included) that listing its tests takes, best of
three, must stay within a bound in milliseconds. Processor time, not wall time, so that other
tests running beside it do not move the figure much.

usage: startup_time_test.py BOUND_MS COMMAND... (the test program, behind its emulator if any)
"""
import os
import resource
import subprocess
import sys


def processor_seconds(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command + ["--gtest_list_tests"], check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    bound_ms = float(sys.argv[1])
    command = sys.argv[2:]
    best_ms = min(processor_seconds(command) for _ in range(3)) * 1000
    name = os.path.basename(command[-1])
    print(f"{name}: listing its tests takes {best_ms:.0f} ms of processor time "
          f"(bound {bound_ms:.0f} ms)")
    if best_ms > bound_ms:
        print(f"{name} starts too slowly: look for data made at registration, such as large "
              "parameter tables, and make it in the test body instead", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
