#!/usr/bin/env python3
"""Runs the shell blocks of README.md, docs/*.md, docs/internals/*.md and CONTRIBUTING.md, in
document order, so that the documents cannot drift from the code.

    run_docs.py SOURCE_DIR WORK_DIR

Each document runs as one bash script (set -e, so the first failing command fails the test, and
the output names the document and line of its block) in a scratch home of its own: HOME is that
directory, no store or broker variable is inherited, and a queue manager a block makes lives under
$HOME/.local/state/mqi. README.md runs first, then docs/getting-started.md, then the other pages,
the developers' pages last.

Fenced blocks, by the words after the opening fence:
  ```sh             run in the document's scratch home
  ```sh source      run at the top of a scratch copy of the source tree (builds go there)
  ```sh install     not run: the .deb files it names (relative to the source copy) are unpacked
                    with dpkg-deb -x into a scratch root, which from then on stands for the
                    system: its bin directory leads PATH, its pkg-config and library directories
                    are searched, and /usr/share/ in later blocks means its copy there
  ```sh no-run      not run (needs root, a broker or a machine of its own; said beside it)
  ```c, ```ini ...  written to a file when the line before the fence is <!-- file: NAME -->
                    (NAME relative to where the blocks before it left the shell, directories
                    made as needed), so that later blocks build exactly the code shown
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^```(\S*)\s*(.*)$")
FILE_MARK = re.compile(r"^<!--\s*file:\s*(\S+)\s*-->\s*$")
SHARED = "/usr/share/"


def blocks(path):
    """Yields (line number, language, words, file name or None, text) for each fenced block."""
    lines = path.read_text().splitlines()
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m or not m.group(1):
            i += 1
            continue
        mark = FILE_MARK.match(lines[i - 1]) if i > 0 else None
        start, body = i + 1, []
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            sys.exit(f"{path}:{start}: block never closed")
        yield start, m.group(1), m.group(2).split(), mark.group(1) if mark else None, "\n".join(body) + "\n"
        i += 1


def heredoc(name, text):
    assert "VXLINK_DOC_EOF" not in text
    directory = os.path.dirname(name)
    make = f"mkdir -p {shlex.quote(directory)}\n" if directory else ""
    return f"{make}cat > {shlex.quote(name)} <<'VXLINK_DOC_EOF'\n{text}VXLINK_DOC_EOF\n"


class Runner:
    def __init__(self, source, work):
        self.source, self.work = source, work
        self.copy = work / "source"
        self.root = None  # the scratch root, once something was installed

    def source_copy(self):
        if not self.copy.exists():
            shutil.copytree(self.source, self.copy,
                            ignore=shutil.ignore_patterns(".git", "build", "build-*"))
        return self.copy

    def install(self, where, words):
        self.root = self.work / "root"
        debs = []
        for word in words:
            if word.endswith(".deb"):
                debs += sorted(self.source_copy().glob(word.lstrip("./")))
        if not debs:
            sys.exit(f"{where}: an install block names no .deb file that exists")
        for deb in debs:
            subprocess.run(["dpkg-deb", "-x", str(deb), str(self.root)], check=True)
        print(f"--- {where}: unpacked {' '.join(d.name for d in debs)} into {self.root}", flush=True)

    def environment(self, home):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("MQI_", "TP", "XDG_")) and k not in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH")}
        env.update(HOME=str(home), MQI_QUIET="1", CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("JOBS", "2"))
        if self.root:
            libdir = next(p.parent for p in self.root.glob("usr/lib/**/libcourier.so.2"))
            env["PATH"] = f"{self.root}/usr/bin:{env['PATH']}"
            env["PKG_CONFIG_PATH"] = str(libdir / "pkgconfig")
            env["LD_LIBRARY_PATH"] = str(libdir)
            env["CMAKE_PREFIX_PATH"] = f"{self.root}/usr"
        return env

    def run(self, doc, name):
        """Runs the blocks of one document: consecutive runnable blocks go to bash together, so that
        variables and the working directory carry from one block to the next."""
        home = self.work / name.replace("/", "-").removesuffix(".md")
        home.mkdir(parents=True)
        script, ran = ["set -eo pipefail"], 0

        def flush():
            nonlocal script
            if len(script) == 1:
                return
            result = subprocess.run(["bash", "-c", "\n".join(script)], cwd=home, env=self.environment(home))
            if result.returncode != 0:
                sys.exit(f"{name}: a block failed with exit status {result.returncode} (see the last --- line)")
            script = ["set -eo pipefail"]

        for line, language, words, file_name, text in blocks(doc):
            where = f"{name}:{line}"
            if file_name:
                script.append(heredoc(file_name, text))
                continue
            if language != "sh" or "no-run" in words:
                continue
            if "install" in words:
                flush()
                self.install(where, words + text.split())
                continue
            if self.root:
                text = text.replace(SHARED, f"{self.root}{SHARED}")
            script.append(f"echo '--- {where}' >&2")
            if "source" in words:
                script.append(f"cd {shlex.quote(str(self.source_copy()))}")
            script.append(text)
            if "source" in words:
                script.append('cd "$HOME"')
            ran += 1
        flush()
        print(f"=== {name}: {ran} blocks ran", flush=True)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_docs.py SOURCE_DIR WORK_DIR")
    source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    first = [source / "README.md", source / "docs/getting-started.md"]
    docs = first + sorted(p for p in (source / "docs").glob("*.md") if p not in first)
    docs += sorted((source / "docs/internals").glob("*.md")) + [source / "CONTRIBUTING.md"]
    runner = Runner(source, work)
    for doc in docs:
        runner.run(doc, str(doc.relative_to(source)))


if __name__ == "__main__":
    main()
