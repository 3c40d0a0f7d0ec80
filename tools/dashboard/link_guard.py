"""Who may talk to the dashboard: only the page it served. Any page open in the
same browser could reach 127.0.0.1, and through a board move a vehicle, so a
request must name this server as its host (no DNS rebinding), a WebSocket must
come from this server's own origin, and every request must carry the run's
random token from the printed URL."""
import hmac
import secrets


class LinkGuard:
    def __init__(self, port, token=None):
        self.token = token or secrets.token_urlsafe(24)
        self.set_port(port)

    def set_port(self, port):
        self.port = port
        self.hosts = {f"127.0.0.1:{port}", f"localhost:{port}"}
        self.origins = {f"http://{host}" for host in self.hosts}

    def url(self):
        return f"http://127.0.0.1:{self.port}/?token={self.token}"

    def token_matches(self, token):
        return isinstance(token, str) and hmac.compare_digest(token.encode(), self.token.encode())

    def refusal(self, host, origin, token, websocket):
        """None when the request may go on, else the reason it may not."""
        if host not in self.hosts:
            return f"host {host!r} is not this dashboard"
        if websocket and origin not in self.origins:
            return f"origin {origin!r} is not this dashboard's page"
        if origin is not None and origin not in self.origins:
            return f"origin {origin!r} is not this dashboard's page"
        if not self.token_matches(token):
            return "missing or wrong token"
        return None
