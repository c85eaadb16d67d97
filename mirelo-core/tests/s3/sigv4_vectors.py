#!/usr/bin/python3
# Prints the reference signatures kept in sigv4_test.cpp, made by botocore (shipped inside
# Debian's awscli package) on fixed inputs and a fixed instant. Run with Debian's python3:
#   /usr/bin/python3 mirelo-core/tests/s3/sigv4_vectors.py
import datetime
from unittest import mock

import awscli  # noqa: F401  (makes the bundled botocore importable as "botocore")
from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

WHEN = datetime.datetime(2024, 5, 17, 8, 9, 10)

CASES = [
    # name, auth class, service, region, method, url (encoded path), params, headers, body, token
    ("list with continuation token", S3SigV4Auth, "s3", "us-east-1", "GET",
     "http://127.0.0.1:7480/bucket", {"list-type": "2", "prefix": "room/a b/", "delimiter": "/",
                                       "continuation-token": "1/abc+=="}, {}, b"", None),
    ("put if absent with session token", S3SigV4Auth, "s3", "eu-west-1", "PUT",
     "http://127.0.0.1:7480/bucket/room/%C3%BC%20x/m%2B1.json", {},
     {"If-None-Match": "*", "x-amz-storage-class": "STANDARD"}, b'{"version":1}', "session/token+="),
    ("head in virtual host style", S3SigV4Auth, "s3", "eu-central-1", "HEAD",
     "https://bucket.s3.eu-central-1.amazonaws.com/r/0190.alice.json", {}, {}, b"", None),
    ("ranged get", S3SigV4Auth, "s3", "us-west-2", "GET",
     "http://localhost:9000/b/k~e_y.-json", {}, {"Range": "bytes=0-41"}, b"", None),
    ("sts form post", SigV4Auth, "sts", "us-east-1", "POST",
     "http://127.0.0.1:8080/", {}, {"Content-Type": "application/x-www-form-urlencoded"},
     b"Action=AssumeRole&Version=2011-06-15", None),
]

for name, auth_class, service, region, method, url, params, headers, body, token in CASES:
    credentials = Credentials("AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", token)
    request = AWSRequest(method=method, url=url, params=params, headers=dict(headers), data=body)
    with mock.patch("botocore.auth.datetime") as clock:
        clock.datetime.utcnow.return_value = WHEN
        clock.datetime.now.return_value = WHEN.replace(tzinfo=datetime.timezone.utc)
        if auth_class is SigV4Auth:
            request.headers["X-Amz-Content-SHA256"] = __import__("hashlib").sha256(body).hexdigest()
        auth_class(credentials, service, region).add_auth(request)
    print(name)
    print("  x-amz-date:", request.headers["X-Amz-Date"])
    print("  x-amz-content-sha256:", request.headers["X-Amz-Content-SHA256"])
    print("  authorization:", request.headers["Authorization"])
