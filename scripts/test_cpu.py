#!/usr/bin/env python3
"""Runs a build's CTest tests and prints the processor time each one takes (user + system,
its child processes included), largest first, with the totals per executable or script.

    scripts/test_cpu.py BUILD_DIR [-j N] [-R REGEX] [-L LABEL_REGEX] [--exe REGEX] [--top N] [--tsv FILE]

CTest reports wall time only, which on a loaded machine or for a multi-threaded test says
little about what a test costs a machine with few cores. Tests that share a RESOURCE_LOCK run
one at a time after the others; RUN_SERIAL tests run alone at the end.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import threading
import time


def load_tests(build, regex, label_regex, exe_regex):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        if regex and not re.search(regex, t["name"]):
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if props.get("DISABLED"):
            continue
        command = t.get("command") or [""]
        if exe_regex and not re.search(exe_regex, os.path.basename(command[0])):
            continue
        if label_regex and not any(re.search(label_regex, label) for label in props.get("LABELS") or []):
            continue
        tests.append({
            "name": t["name"],
            "command": t.get("command"),
            "cwd": props.get("WORKING_DIRECTORY", build),
            "env": props.get("ENVIRONMENT", []),
            "timeout": float(props.get("TIMEOUT", 1500)),
            "lock": props.get("RESOURCE_LOCK"),
            "serial": bool(props.get("RUN_SERIAL")),
            "skip_code": props.get("SKIP_RETURN_CODE"),
            "label": (props.get("LABELS") or [""])[0],
        })
    return tests


def run_one(test):
    env = dict(os.environ)
    for item in test["env"]:
        key, _, value = item.partition("=")
        env[key] = value
    start = time.monotonic()
    proc = subprocess.Popen(test["command"], cwd=test["cwd"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    timer = threading.Timer(test["timeout"], lambda: os.killpg(proc.pid, 9))
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    code = proc.returncode
    if code == 0:
        result = "ok"
    elif test["skip_code"] is not None and code == int(test["skip_code"]):
        result = "skip"
    else:
        result = f"FAIL({code})"
    return usage.ru_utime + usage.ru_stime, wall, result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=3)
    parser.add_argument("-R", dest="regex")
    parser.add_argument("-L", dest="label_regex")
    parser.add_argument("--exe", dest="exe_regex", help="only the tests run by these executables or scripts")
    parser.add_argument("--top", type=int, default=40)
    parser.add_argument("--tsv")
    args = parser.parse_args()

    tests = load_tests(args.build, args.regex, args.label_regex, args.exe_regex)
    free = [t for t in tests if not t["lock"] and not t["serial"]]
    locked = [t for t in tests if t["lock"] and not t["serial"]]
    serial = [t for t in tests if t["serial"]]
    results = {}
    queue = list(free)
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                test = queue.pop(0)
            results[test["name"]] = (test, *run_one(test))

    started = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(max(1, args.j))]
    locked_lane = threading.Thread(target=lambda: [results.__setitem__(t["name"], (t, *run_one(t)))
                                                   for t in locked])
    for t in threads:
        t.start()
    locked_lane.start()
    for t in threads:
        t.join()
    locked_lane.join()
    for t in serial:
        results[t["name"]] = (t, *run_one(t))
    elapsed = time.monotonic() - started

    rows = sorted(results.values(), key=lambda r: -r[1])
    groups = collections.Counter()
    for test, cpu, _, _ in rows:
        exe = os.path.basename(test["command"][0]) if test["command"] else "?"
        groups[exe] += cpu
    total = sum(r[1] for r in rows)
    failed = [r for r in rows if r[3].startswith("FAIL")]
    print(f"{len(rows)} tests, processor time {total:.1f} s, wall {elapsed:.1f} s, {len(failed)} failed")
    print("per executable or script:")
    for name, cpu in groups.most_common():
        print(f"  {cpu:8.1f} s  {name}")
    print(f"largest {args.top} (processor s, wall s):")
    for test, cpu, wall, result in rows[:args.top]:
        print(f"  {cpu:8.2f} {wall:7.2f}  {test['name']}  {result if result != 'ok' else ''}")
    for test, cpu, wall, result in failed:
        print(f"  failed: {test['name']} {result}")
    if args.tsv:
        with open(args.tsv, "w") as f:
            for test, cpu, wall, result in rows:
                f.write(f"{test['name']}\t{cpu:.3f}\t{wall:.3f}\t{result}\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
