#!/usr/bin/env python3
"""Checks what the end-to-end suite's runs printed against the commands' own schemas.

The schemas come from the built binary (`velmora schema`); each must be a valid
draft 2020-12 schema, and every leaf must have an output schema. Each captured
run (one JSON file per run, written by the test harness) is attributed to the
command its words name, as the program itself would read them: a user alias in
the configuration the run started with is expanded first, flags and their values
are skipped, and command aliases are resolved by asking the binary. Then every
line printed on standard output in the JSON form must validate against that
command's output schema, and every error object on standard error against the
error schema.
"""

import argparse
import glob
import json
import os
import subprocess
import sys

from jsonschema import Draft202012Validator

# Sign-in prints its progress lines on standard output before its result.
PROGRESS_ON_STDOUT = {"auth login"}
# The watch hook's own output reaches the same standard output.
HOOK_ON_STDOUT = {"mail watch"}
# These print JSON whatever --output says.
ALWAYS_JSON = {"version", "schema"}
# The framework's own flag on every command.
HELP_FLAGS = {"--help", "-h"}


def shell_split(text):
    """The alias text's words, or None when a quote is left open."""
    words, word, quote, in_word = [], "", None, False
    for c in text:
        if quote:
            if c == quote:
                quote = None
            else:
                word += c
        elif c in " \t\n":
            if in_word:
                words.append(word)
                word = ""
            in_word = False
        elif c in "'\"":
            quote, in_word = c, True
        else:
            word += c
            in_word = True
    if quote:
        return None
    if in_word:
        words.append(word)
    return words


def expand_alias(args, config_text):
    # A flag or the completion request is never taken for an alias's name.
    if not args or config_text is None or args[0].startswith("-") or args[0] == "__complete":
        return args
    try:
        config = json.loads(config_text)
    except (ValueError, RecursionError):  # the program reads such a file as broken too
        return args
    if not isinstance(config, dict):
        return args
    aliases = next((v for k, v in config.items() if k.lower() == "aliases"), None)
    if not isinstance(aliases, dict) or not isinstance(aliases.get(args[0]), str):
        return args
    words = shell_split(aliases[args[0]])
    return words + args[1:] if words else args


class Tree:
    def __init__(self, binary, entries):
        self.binary = binary
        self.leaves = {e["command"]: e for e in entries}
        self.children = {}
        for path in self.leaves:
            words = path.split(" ")
            for i in range(len(words)):
                self.children.setdefault(" ".join(words[:i]), set()).add(words[i])
        props = [set(e["input"]["properties"]) for e in entries]
        common = set.intersection(*props) if props else set()
        self.global_flags = {k: entries[0]["input"]["properties"][k] for k in common}
        self.aliases = {}

    def child(self, path, word):
        """The canonical path of word below path, or None when it names no command."""
        if word in self.children.get(path, ()):
            return (path + " " + word).strip()
        key = (path, word)
        if key not in self.aliases:
            words = (path.split(" ") if path else []) + [word]
            run = subprocess.run([self.binary, "schema"] + words, capture_output=True, text=True)
            found = None
            if run.returncode == 0:
                answer = json.loads(run.stdout)
                first = (answer if isinstance(answer, list) else [answer])[0]["command"].split(" ")
                found = " ".join(first[: len(words)])
            self.aliases[key] = found
        return self.aliases[key]


def takes_value(flags, word):
    """Whether a flag word without "=" is followed by its value."""
    if "=" in word:
        return False
    if word.startswith("--"):
        schema = flags.get(word[2:])
    else:
        schema = next((s for s in flags.values() if s.get("x-shorthand") == word[1:2]), None)
        if schema is not None and len(word) > 2:
            return False  # -ovalue
    return schema is not None and schema.get("type") != "boolean"


def resolve(tree, words):
    """(path, is_leaf, unknown, output_form, help) for a command line."""
    path, flags, output, wants_help = "", tree.global_flags, "json", False
    i = 0
    stopped = False
    while i < len(words):
        word = words[i]
        if word == "--":
            break
        if word.startswith("-") and len(word) > 1:
            if word in HELP_FLAGS or word.startswith("--help="):
                wants_help = True
            if word in ("-o", "--output") and i + 1 < len(words):
                output = words[i + 1]
            elif word.startswith("--output="):
                output = word[len("--output="):]
            elif word.startswith("-o") and len(word) > 2:
                output = word[2:].lstrip("=")
            if takes_value(flags, word):
                i += 1
        elif not stopped:
            below = tree.child(path, word)
            if below is None:
                if path == "":
                    return path, False, True, output, wants_help
                stopped = True
            else:
                path = below
                if path in tree.leaves:
                    flags = tree.leaves[path]["input"]["properties"]
                    stopped = True
        i += 1
    return path, path in tree.leaves, False, output, wants_help


def error_object(stderr):
    """The error object at the end of standard error, or None."""
    at = stderr.rfind('{\n  "detail"')
    if at < 0:
        return None
    try:
        return json.loads(stderr[at:])
    except ValueError:
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--captures", required=True)
    options = parser.parse_args()

    listed = subprocess.run([options.binary, "schema"], capture_output=True, text=True, check=True)
    entries = json.loads(listed.stdout)
    failures = []
    validators = {}
    for entry in entries:
        for part in ("input", "output", "error"):
            schema = entry[part]
            if schema is None:
                failures.append(f"{entry['command']}: no {part} schema")
                continue
            try:
                Draft202012Validator.check_schema(schema)
            except Exception as e:  # the schema itself is not valid 2020-12
                failures.append(f"{entry['command']}: {part} schema is not valid draft 2020-12: {e}")
                continue
        if entry["output"] is not None:
            validators[entry["command"]] = Draft202012Validator(entry["output"])
    error_validator = Draft202012Validator(entries[0]["error"])
    tree = Tree(options.binary, entries)

    counts = {"runs": 0, "other programs": 0, "outputs": 0, "errors": 0, "help or other forms": 0}
    covered = {}
    files = sorted(glob.glob(os.path.join(options.captures, "run-*")))
    for name in files:
        with open(name, encoding="utf-8") as f:
            run = json.load(f)
        if not run["binary"].startswith("velmora"):
            counts["other programs"] += 1
            continue
        counts["runs"] += 1
        words = expand_alias(run["args"], run["config"])
        path, is_leaf, unknown, output, wants_help = resolve(tree, words)
        where = f"{os.path.basename(name)} (velmora {' '.join(run['args'])})"

        if run["status"] == 1:
            obj = error_object(run["stderr"])
            if obj is None:
                failures.append(f"{where}: exit status 1 without an error object: {run['stderr'][-300:]!r}")
            else:
                problems = [e.message for e in error_validator.iter_errors(obj)]
                if problems:
                    failures.append(f"{where}: error object fails the error schema: {problems}")
                counts["errors"] += 1
        if unknown or not is_leaf or wants_help:
            counts["help or other forms"] += 1 if run["stdout"] else 0
            continue
        if output in ("text", "table") and path not in ALWAYS_JSON:
            counts["help or other forms"] += 1 if run["stdout"] else 0
            continue
        lines = run["stdout"].split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        elif lines:
            failures.append(f"{where}: standard output does not end with a line feed")
        if path in PROGRESS_ON_STDOUT:
            # Progress lines, then (when it succeeds) the result on the last line.
            lines = lines[-1:] if run["status"] == 0 else []
        hooked = path in HOOK_ON_STDOUT and any(w == "--exec" or w.startswith("--exec=") for w in words)
        for line in lines:
            try:
                value = json.loads(line)
            except ValueError:
                if hooked:
                    continue
                failures.append(f"{where}: a line of standard output is not JSON: {line[:200]!r}")
                continue
            problems = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
                        for e in validators[path].iter_errors(value)] if path in validators else ["no output schema"]
            if problems:
                failures.append(f"{where}: output fails the schema of {path}: {problems[:5]}")
            counts["outputs"] += 1
            covered[path] = covered.get(path, 0) + 1

    uncovered = sorted(set(tree.leaves) - set(covered))
    print(f"captured runs of velmora: {counts['runs']} (runs of other programs: {counts['other programs']})")
    print(f"JSON outputs validated: {counts['outputs']}; error objects validated: {counts['errors']}; "
          f"help and text/table outputs not checked: {counts['help or other forms']}")
    print(f"commands covered: {len(covered)} of {len(tree.leaves)}")
    if uncovered:
        print("commands with no JSON output in the suite: " + ", ".join(uncovered))
    if counts["runs"] == 0:
        failures.append(f"no captured runs in {options.captures}")
    for failure in failures[:50]:
        print("FAIL " + failure)
    if len(failures) > 50:
        print(f"... and {len(failures) - 50} more failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
