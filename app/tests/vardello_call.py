"""A session with vardello-call for the window tests' fixtures: requests one a line, each reply's
JSON read back; a reply with an error ends the script with FAIL and the command's name."""
import json
import subprocess
import tempfile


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

    def payload(self):
        """The last reply's bytes (empty when it had none)."""
        try:
            with open(f"{self.work}/{self.count}.bin", "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
