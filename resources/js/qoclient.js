// Browser side of a session: polls the web server over a WebSocket (subprotocol "qo-ui-protocol") or,
// without one, over HTTP ("/pollAJAX"), and applies the "<data childid=..." update fragments it gets back.
(function () {
    "use strict";

    var body = document.body;
    var session = {
        id: body.getAttribute("data-session-id"),
        token: body.getAttribute("data-session-token"),
        useWebSocket: body.getAttribute("data-websocket") === "1" && "WebSocket" in window
    };
    var pending = [];
    var pollDelayMs = 50;
    var statusLine = document.getElementById("qoStatus");
    var errorBox = document.getElementById("qoError");

    function setStatus(text) {
        statusLine.textContent = text;
    }

    function showError(text) {
        errorBox.textContent = text;
        errorBox.hidden = false;
    }

    // Commands wait here until the next poll carries them.
    window.qoSend = function (command) {
        pending.push(command);
    };

    function takeBatch() {
        var batch = pending.join("");
        pending = [];
        return batch;
    }

    function importChildren(source, target) {
        var nodes = [];
        for (var child = source.firstChild; child; child = child.nextSibling) {
            nodes.push(document.importNode(child, true));
        }
        nodes.forEach(function (node) { target.appendChild(node); });
    }

    function applyFragments(text) {
        if (!text) {
            return;
        }
        var doc = new DOMParser().parseFromString(
            '<qo xmlns="http://www.w3.org/1999/xhtml">' + text.replace(/^<qo>|<\/qo>$/g, "") + "</qo>",
            "application/xml");
        if (doc.getElementsByTagName("parsererror").length > 0) {
            showError("Malformed update from the server.");
            return;
        }
        var fragments = doc.documentElement.children;
        for (var i = 0; i < fragments.length; ++i) {
            var fragment = fragments[i];
            if (fragment.localName !== "data") {
                continue;
            }
            var target = document.getElementById(fragment.getAttribute("childid"));
            var type = fragment.getAttribute("type");
            if (!target) {
                continue;
            }
            if (type === "remove") {
                target.parentNode.removeChild(target);
            } else if (type === "append") {
                importChildren(fragment, target);
            } else if (type === "replace") {
                while (target.firstChild) {
                    target.removeChild(target.firstChild);
                }
                importChildren(fragment, target);
            }
        }
    }

    // After a lost connection: try again after 1 s, then twice as long each time, at most 30 s.
    var retryDelayMs = 1000;
    var maxRetryDelayMs = 30000;
    var leaving = false;
    window.addEventListener("pagehide", function () { leaving = true; });

    function connect() {
        if (session.useWebSocket) {
            pollOverWebSocket();
        } else {
            pollOverHttp();
        }
    }

    function retryLater() {
        if (leaving) {
            return;
        }
        setStatus("connection lost, trying again in " + Math.round(retryDelayMs / 1000) + " s");
        setTimeout(connect, retryDelayMs);
        retryDelayMs = Math.min(retryDelayMs * 2, maxRetryDelayMs);
    }

    function connected(how) {
        retryDelayMs = 1000;
        errorBox.hidden = true;
        setStatus("connected (" + how + ")");
    }

    // The server no longer has this session (it restarted or the session timed out): a new page load
    // starts a new one.
    function sessionGone(code, text) {
        return code === 400 && text.indexOf("Illegal session ID") === 0;
    }

    // A binary frame from the server is an error: 0x02, status code (16 bits, little-endian), text, 0x00.
    function handleBinaryError(buffer) {
        var bytes = new Uint8Array(buffer);
        if (bytes.length < 4 || bytes[0] !== 2) {
            return;
        }
        var code = bytes[1] | (bytes[2] << 8);
        var text = new TextDecoder().decode(bytes.subarray(3, bytes.length - 1));
        if (sessionGone(code, text)) {
            location.reload();
            return;
        }
        showError(code + ": " + text);
    }

    function pollOverWebSocket() {
        var scheme = location.protocol === "https:" ? "wss://" : "ws://";
        var socket = new WebSocket(scheme + location.host + "/ws", "qo-ui-protocol");
        socket.binaryType = "arraybuffer";
        var greeted = false;
        var everGreeted = false;

        function sendPoll() {
            if (socket.readyState === WebSocket.OPEN) {
                socket.send("qoSessionId:" + session.id + "\nqoSessionToken:" + session.token +
                            "\ndata:" + takeBatch());
            }
        }

        socket.onmessage = function (event) {
            if (typeof event.data !== "string") {
                handleBinaryError(event.data);
                return;
            }
            applyFragments(event.data);
            if (!greeted) {
                greeted = true;
                everGreeted = true;
                connected("WebSocket");
            }
            setTimeout(sendPoll, pollDelayMs);
        };
        socket.onclose = function () {
            if (leaving) {
                return;
            }
            if (!everGreeted && !session.wasConnected) {
                // No WebSocket at all on the way to the server: HTTP polls instead.
                session.useWebSocket = false;
                pollOverHttp();
                return;
            }
            retryLater();
        };
        socket.onopen = function () {
            session.wasConnected = true;
        };
    }

    function pollOverHttp() {
        var request = new XMLHttpRequest();
        request.open("POST", "/pollAJAX");
        request.setRequestHeader("qoSessionId", session.id);
        request.setRequestHeader("qoSessionToken", session.token);
        request.onload = function () {
            if (request.status !== 200) {
                if (sessionGone(request.status, request.responseText)) {
                    location.reload();
                    return;
                }
                showError(request.status + ": " + request.responseText);
                retryLater();
                return;
            }
            connected("HTTP");
            applyFragments(request.responseText);
            setTimeout(pollOverHttp, pollDelayMs);
        };
        request.onerror = retryLater;
        request.send(takeBatch());
    }

    // Tell the server which session this tab had before, so that it can show that session's errors.
    function reportPreviousSession() {
        var previous = sessionStorage.getItem("qoSessionId");
        sessionStorage.setItem("qoSessionId", session.id);
        if (previous === null || previous === session.id) {
            return;
        }
        var request = new XMLHttpRequest();
        request.open("POST", "/message?action=set&format=previousSessionId&data=" +
                     encodeURIComponent(previous));
        request.setRequestHeader("qoSessionId", session.id);
        request.setRequestHeader("qoSessionToken", session.token);
        request.send();
    }

    reportPreviousSession();
    connect();
})();
