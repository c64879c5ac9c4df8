//! What a user of the `no_std` library sees. std's error trait is core's, so the errors are
//! `std::error::Error` here, and a std program reports them through `culprix::Report` (built
//! without its `std` feature).

#[cfg(test)]
mod tests {
    use no_std_errors::*;
    use std::error::Error;

    fn chain(err: &(dyn Error + 'static)) -> Vec<String> {
        let mut out = vec![err.to_string()];
        let mut cause = err.source();
        while let Some(e) = cause {
            out.push(e.to_string());
            cause = e.source();
        }
        out
    }

    fn parse_error() -> std::num::ParseIntError {
        "x".parse::<u8>().unwrap_err()
    }

    #[test]
    fn messages() {
        let invalid = Invalid {
            name: "port".into(),
            code: Some(-1),
            mask: 255,
            value: 42,
            width: 5,
        };
        let jobs = JobsFailed {
            failed: vec!["build", "lint"],
            total: 5,
        };
        let cases: Vec<(Box<dyn Error>, &str)> = vec![
            (Box::new(Closed), "the connection was closed"),
            (
                Box::new(invalid),
                "invalid port: Some(-1), mask 0xff, [   42]",
            ),
            (
                Box::new(OutOfRange(7, 3)),
                "index 7 out of range for length 3",
            ),
            (Box::new(jobs), "2 of 5 jobs failed, first \"build\""),
            (Box::new(Status { code: 503 }), "status 503 (server)"),
            (Box::new(RequestError::Status(404)), "request failed: 404"),
            (
                Box::new(RequestError::TooManyRedirects { count: 9 }),
                "redirected 9 times",
            ),
            (Box::new(Rejected { value: "x" }), "rejected x"),
            (Box::new(Exit::Interrupted), "interrupted"),
        ];
        for (err, want) in cases {
            assert_eq!(err.to_string(), want);
        }
    }

    #[test]
    fn sources_and_conversions() {
        let save = SaveError {
            cause: parse_error(),
        };
        assert_eq!(
            chain(&save),
            ["cannot save", "invalid digit found in string"]
        );

        assert_eq!(chain(&UploadError { source: None }), ["upload failed"]);
        let upload = UploadError {
            source: Some("quota exceeded".into()),
        };
        assert_eq!(chain(&upload), ["upload failed", "quota exceeded"]);

        assert_eq!(parse_port("8080").unwrap(), 8080);
        let reserved = parse_port("80").unwrap_err();
        assert_eq!(chain(&reserved), ["port 80 is reserved"]);
        let nan = parse_port("eighty").unwrap_err();
        assert_eq!(
            chain(&nan),
            ["not a number", "invalid digit found in string"]
        );
        let missing = PortError::from(Closed);
        assert_eq!(
            chain(&missing),
            ["no port given", "the connection was closed"]
        );

        // Transparent: the wrapper adds no line of its own.
        let opaque = Opaque(Box::new(save));
        assert_eq!(
            chain(&opaque),
            ["cannot save", "invalid digit found in string"]
        );
        let app = AppError::from(nan);
        assert_eq!(
            chain(&app),
            ["not a number", "invalid digit found in string"]
        );
        assert_eq!(chain(&AppError::LoggedOut), ["not logged in"]);
        let either = Either::Opaque(opaque);
        assert_eq!(
            chain(&either),
            ["cannot save", "invalid digit found in string"]
        );

        let step = StepFailed {
            step: 2,
            cause: Rejected { value: 7 },
        };
        assert_eq!(chain(&step), ["step 2 failed", "rejected 7"]);
    }

    #[test]
    fn reports() {
        use culprix::Report;

        let report = checked_port("eighty").unwrap_err();
        assert_eq!(
            report.to_string(),
            "not a number: invalid digit found in string"
        );
        assert_eq!(
            format!("{report:?}"),
            "not a number\n\nCaused by:\n    invalid digit found in string"
        );
        assert_eq!(checked_port("8080").unwrap(), 8080);

        let nested = AppError::from(PortError::from(Closed));
        let report = Report::new(StepFailed {
            step: 2,
            cause: nested,
        });
        assert_eq!(
            report.to_string(),
            "step 2 failed: no port given: the connection was closed"
        );
        assert_eq!(
            format!("{report:#}"),
            "step 2 failed\n\nCaused by:\n    0: no port given\n    1: the connection was closed"
        );
        assert_eq!(
            format!("{:#}", Report::new(Closed)),
            "the connection was closed"
        );
        assert!(matches!(report.into_inner().cause, AppError::Port(_)));
    }
}
