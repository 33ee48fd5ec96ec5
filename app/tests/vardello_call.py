"""A session with vardello-call for the window tests' fixtures: requests one a line, each reply's
JSON read back; a reply with an error ends the script with FAIL and the command's name."""
import json
import subprocess
import tempfile


class CallSession:
    def __init__(self, call):
        self.work = tempfile.mkdtemp()
        self.proc = subprocess.Popen([call, "--data-folder", self.work, "--payload", self.work],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, cmd, args=None, body=None):
        request = {"cmd": cmd}
        if args is not None:
            request["args"] = args
        if body is not None:
            request["body"] = body
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        if "error" in reply:
            raise SystemExit(f"FAIL {cmd}: {reply['error']}")
        return reply

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
