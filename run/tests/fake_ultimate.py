"""A stand-in for an Ultimate 64's REST interface in the runner tests, on python3's http.server.

Usage: fake_ultimate.py MODE RECORD. It listens on 127.0.0.1 at a free port and prints the port on
a line of its own. It answers the three requests the application makes. MODE: "ok"; "errors", the
info request answers with a non-empty "errors" array; "no-current", the turbo item's answer has no
"current" anywhere; "no-turbo", the turbo item isn't there (404); "null-info", the info is null;
"refuse" and "refuse-400", each upload is taken whole and then refused, in an "errors" array with
status 200 or 400. The body of each program upload is written to RECORD. It ends when its
standard input closes, or after 60 s.
"""

import http.server
import json
import sys
import threading

MODE, RECORD = sys.argv[1], sys.argv[2]
TURBO_PATH = "/v1/configs/U64%20Specific%20Settings/Turbo%20Control"


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/v1/info":
            if MODE == "errors":
                self.answer(200, {"errors": ["a", "b"]})
            elif MODE == "null-info":
                self.answer(200, None)
            else:
                self.answer(200, {"product": "Ultimate 64", "firmware_version": "3.11", "errors": []})
        elif self.path == TURBO_PATH and MODE == "no-current":
            self.answer(200, {"U64 Specific Settings": {"Turbo Control": {"default": "Off"}}, "errors": []})
        elif self.path == TURBO_PATH and MODE != "no-turbo":
            self.answer(200, {"U64 Specific Settings": {"Turbo Control": {"current": "Off", "default": "Off"}},
                              "errors": []})
        else:
            self.answer(404, {"errors": ["no such path: " + self.path]})

    def do_POST(self):
        if self.path != "/v1/runners:run_prg" or self.headers.get("Content-Type") != "application/octet-stream":
            self.answer(400, {"errors": ["not a program upload"]})
            return
        data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(RECORD, "wb") as record:
            record.write(data)
        if MODE == "refuse":
            self.answer(200, {"errors": ["Cannot run the program"]})
        elif MODE == "refuse-400":
            self.answer(400, {"errors": ["Cannot run the program"]})
        else:
            self.answer(200, {"errors": []})

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
stopper = threading.Timer(60, server.shutdown)
stopper.daemon = True
stopper.start()
threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
server.serve_forever()
