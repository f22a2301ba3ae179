"""The standalone program's page bridge from a test, as its page uses it: the root address
(read from the program's memory, since it is never logged), the page's session, and
native-function calls numbered in order.

    bridge = PageBridge(pid)
    state = bridge.call("audio", "state")"""

import http.client
import json

from standalone_program import page_root


class PageBridge:
    def __init__(self, pid):
        root = page_root(pid)
        if root is None:
            raise RuntimeError("the page's address is not in the program's memory")
        self.port, self.token = root
        self.host = f"127.0.0.1:{self.port}"
        init = json.loads(self._request("GET", "__juce__/init"))
        self.session, self.functions = init["session"], init["functions"]
        self.number = 0

    def _request(self, method, route, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            headers = {"Host": self.host}
            if body is not None:
                headers["Content-Type"] = "application/json"
            connection.request(method, f"/{self.token}/{route}", body=body, headers=headers)
            response = connection.getresponse()
            text = response.read().decode()
            if response.status != 200:
                raise RuntimeError(f"{route}: {response.status} {text}")
            return text
        finally:
            connection.close()

    def call(self, name, *params):
        """The native function's result."""
        body = json.dumps({"name": name, "params": list(params)})
        answer = json.loads(self._request("POST", f"__juce__/call/{self.session}/{self.number}", body))
        self.number += 1
        return answer.get("result")
