"""A stand-in for GitHub's REST API in the release-list tests.

Serves every GET from the reply the test wrote to <dir>/reply.json
({"status": int, "delay": seconds, "body": text}) and appends each request
(path and headers, as JSON) to <dir>/requests.jsonl. Prints its port, then
serves until it is killed.
"""
import http.server
import json
import os
import sys
import time

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        with open(os.path.join(folder, "reply.json")) as f:
            reply = json.load(f)
        time.sleep(reply.get("delay", 0))
        body = reply.get("body", "").encode()
        try:
            self.send_response(reply.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
