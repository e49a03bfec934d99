#!/usr/bin/python3
"""Slow clients: how long a normal client waits for the status page beside them.

Against a running station's status page, starts SLOW clients that each send a
request one byte a second and connect again whenever the server ends their
connection, and one normal client that fetches /status.json every half
second. Prints how long the normal client waited for its answers (median and
longest), how many it did not get, and how long the server held a slow
client's connection at the longest.

    bench/status_page_slow_clients.py --port 8080 --slow 16 --seconds 60

Run by hand on a quiet machine; not part of the test suite.
"""
import argparse
import socket
import statistics
import threading
import time

REQUEST = b"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 200 + b"\r\n\r\n"


def slow_client(port, stop, held):
    """Sends its request a byte a second; notes how long each connection lasted until the server ended it."""
    while not stop.is_set():
        connection = socket.create_connection(("127.0.0.1", port))
        opened = time.monotonic()
        try:
            for byte in REQUEST:
                connection.sendall(bytes([byte]))
                if stop.wait(1.0):
                    break
        except OSError:
            held.append(time.monotonic() - opened)
        finally:
            connection.close()


def normal_client(port, stop, waits, failures):
    while not stop.is_set():
        started = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
                connection.sendall(b"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                answer = b""
                while chunk := connection.recv(65536):
                    answer += chunk
            if answer.startswith(b"HTTP/1.1 200"):
                waits.append(time.monotonic() - started)
            else:
                failures.append(answer[:40])
        except OSError as error:
            failures.append(str(error))
        stop.wait(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True, help="the status page's port on 127.0.0.1")
    parser.add_argument("--slow", type=int, default=16, help="slow clients")
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    stop = threading.Event()
    held, waits, failures = [], [], []
    threads = [threading.Thread(target=slow_client, args=(args.port, stop, held)) for _ in range(args.slow)]
    threads.append(threading.Thread(target=normal_client, args=(args.port, stop, waits, failures)))
    for thread in threads:
        thread.start()
    time.sleep(args.seconds)
    stop.set()
    for thread in threads:
        thread.join()
    print("%d slow clients, %.0f s" % (args.slow, args.seconds))
    if waits:
        print("normal client: %d answers, median %.1f ms, longest %.1f ms, %d not answered"
              % (len(waits), 1000 * statistics.median(waits), 1000 * max(waits), len(failures)))
    else:
        print("normal client: no answer, %d failures" % len(failures))
    print("slow connections ended by the server: %d, held %.1f s at the longest" % (len(held), max(held, default=0)))


if __name__ == "__main__":
    main()
