#!/usr/bin/env python3
"""A TLS front that demands a client certificate, in front of a plain HTTP
collector on loopback: Debian 12's systemd-journal-remote is built without
--trust, so a collector that asks for client certificates is this front and
the real collector behind it.

    tls_front.py PORT_FILE CERT KEY CLIENT_CA BACKEND_PORT

Listens on a free loopback port, writes it to PORT_FILE, and copies bytes
both ways between each verified client and the backend."""
import socket
import ssl
import sys
import threading


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(conn, backend_port):
    back = socket.create_connection(("127.0.0.1", backend_port))
    threading.Thread(target=pipe, args=(back, conn), daemon=True).start()
    pipe(conn, back)


def main():
    port_file, cert, key, client_ca, backend_port = sys.argv[1:6]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.load_verify_locations(client_ca)
    context.verify_mode = ssl.CERT_REQUIRED
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    while True:
        raw, _ = listener.accept()
        try:
            conn = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(conn, int(backend_port)), daemon=True).start()


main()
