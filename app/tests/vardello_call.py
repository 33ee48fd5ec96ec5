"""A session with vardello-call for the window tests' fixtures: requests one a line, each reply's
JSON read back; a reply with an error ends the script with FAIL and the command's name."""
import json
import os
import subprocess
import tempfile
import time


class CallSession:
    def __init__(self, call, data_folder=None):
        self.work = tempfile.mkdtemp()
        self.count = 0
        self.proc = subprocess.Popen([call, "--data-folder", data_folder or self.work, "--payload", self.work],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, cmd, args=None, body=None):
        request = {"cmd": cmd}
        if args is not None:
            request["args"] = args
        if body is not None:
            request["body"] = body
        self.count += 1
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        if "error" in reply:
            raise SystemExit(f"FAIL {cmd}: {reply['error']}")
        return reply

    def payload(self, size):
        """The last reply's bytes, at least SIZE of them: vardello-call writes them after it prints
        the reply, so they are waited for (up to 20 s)."""
        path = f"{self.work}/{self.count}.bin"
        for _ in range(200):
            if os.path.exists(path) and os.path.getsize(path) >= size:
                with open(path, "rb") as f:
                    return f.read()
            time.sleep(0.1)
        raise SystemExit(f"FAIL vardello-call wrote no {size} bytes for request {self.count}")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
