// Browser side of a module figure's history list: the rows arrive as "historyitems" (the whole list),
// "newhistoryitems" (rows to put on top, newest first), "replacehistoryitems" (rows to replace) and
// "deletehistoryitems" fragments; clicks, names and colours go back as action records written to the
// list's path: {"action": ..., "value": ..., "rows": [element ids]}.
(function () {
    "use strict";

    var XHTML = "http://www.w3.org/1999/xhtml";

    function rowsOf(fragment) {
        var html = fragment.getElementsByTagNameNS(XHTML, "html")[0] || fragment.firstElementChild;
        if (!html) {
            return [];
        }
        return Array.prototype.filter.call(html.children, function (node) {
            return node.localName === "tr";
        }).map(function (row) { return document.importNode(row, true); });
    }

    function send(list, action, value, rows) {
        var path = list.getAttribute("data-qopath");
        if (!path) {
            return;
        }
        window.qo.send({ action: "set", path: path, id: list.id, format: "string",
                         data: JSON.stringify({ action: action, value: value, rows: rows }) });
    }

    function activeRowIds(list) {
        return Array.prototype.map.call(list.querySelectorAll("tr.row-active"), function (row) { return row.id; });
    }

    function apply(type, target, fragment) {
        if (type === "historyitems") {
            target.replaceChildren.apply(target, rowsOf(fragment));
        } else if (type === "newhistoryitems") {
            rowsOf(fragment).reverse().forEach(function (row) { target.insertBefore(row, target.firstChild); });
        } else if (type === "replacehistoryitems") {
            rowsOf(fragment).forEach(function (row) {
                var old = document.getElementById(row.id);
                if (old) {
                    old.replaceWith(row);
                }
            });
        } else if (type === "deletehistoryitems") {
            var ids = [];
            try {
                ids = JSON.parse(fragment.textContent).deletedHistoryItems || [];
            } catch (error) {
                ids = [];
            }
            ids.forEach(function (id) {
                var row = document.getElementById(id);
                if (row) {
                    row.remove();
                }
            });
        } else {
            return false;
        }
        return true;
    }

    // The list's body: the element that carries the list's path.
    function listOf(element) {
        var table = element && element.closest ? element.closest("table.qo-history-list") : null;
        return table ? table.querySelector("tbody[data-qopath]") : null;
    }

    document.addEventListener("click", function (event) {
        var list = listOf(event.target);
        if (!list) {
            return;
        }
        var row = event.target.closest("tr");
        if (!row) {
            return;
        }
        if (event.target.classList.contains("hlist_act")) {
            var shown = activeRowIds(list).filter(function (id) { return id !== row.id; });
            if (!row.classList.contains("row-active")) {
                shown.push(row.id);
            }
            send(list, "activateRow", shown.length > 0 ? "1" : "0", shown);
        } else if (event.target.classList.contains("hlist_cpicker")) {
            var picker = document.createElement("input");
            picker.type = "color";
            picker.value = event.target.value.length === 7 ? event.target.value.toLowerCase() : "#7f7f7f";
            picker.addEventListener("change", function () {
                send(list, "changeColor", picker.value, [row.id]);
            });
            picker.click();
        } else {
            send(list, "selectRow", "1", [row.id]);
        }
    });

    // A double click makes a name editable; Enter sends it, Escape gives the old one back.
    document.addEventListener("dblclick", function (event) {
        if (listOf(event.target) && event.target.classList.contains("hlist_signame")) {
            event.target.removeAttribute("readonly");
            event.target.setAttribute("data-qooldname", event.target.value);
            event.target.focus();
        }
    });

    document.addEventListener("keydown", function (event) {
        var input = event.target;
        var list = listOf(input);
        if (!list || !input.classList.contains("hlist_signame") || input.hasAttribute("readonly")) {
            return;
        }
        if (event.key === "Enter") {
            input.setAttribute("readonly", "readonly");
            send(list, "changeName", input.value, [input.closest("tr").id]);
        } else if (event.key === "Escape") {
            input.value = input.getAttribute("data-qooldname") || input.value;
            input.setAttribute("readonly", "readonly");
        }
    });

    window.qoHistoryList = { apply: apply };
}());
