wrk.method = "POST"
wrk.body = "ver=0"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
